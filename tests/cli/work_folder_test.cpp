// The work folder a run finds when none is named: the current folder when it holds
// PATCH.TXT, the program's folder, the user's copy of the sample (made on first use
// from the installed one, as the wizard's launcher makes it), the installed sample;
// and the first line of a run that names it with the reason.
#include "cli/exit_status.h"
#include "cli/file_names.h"
#include "cli/work_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// A machine in a temporary folder: a home that is the current folder, an installed
// program with its sample work folder, and the user's data folder.
struct Machine {
    // Declared first because members are initialised in declaration order and the paths below are
    // built from dir.path().
    test_support::TempDir dir{"work-folder"};
    const fs::path home = dir.path() / "home";
    const fs::path programFolder = dir.path() / "prefix" / "bin";
    const fs::path sample = dir.path() / "prefix" / "share" / "quillon-upgrade";
    // The constructor does not create this folder, so making the user's copy has to create the
    // missing parents as well.
    const fs::path dataFolder = home / ".local" / "share";
    const fs::path copy = dataFolder / "quillon-upgrade";

    Machine() {
        fs::create_directories(home);
        fs::create_directories(programFolder);
        dir.write("prefix/share/quillon-upgrade/PATCH.TXT", "@0220\n00\nq\n");
        dir.write("prefix/share/quillon-upgrade/Demo/QVF-demo.mbl", "@FFFE\n00 11\nq\n");
        // This file gives the sample an Image folder. The copy test later writes an image into the
        // copied one, and std::ofstream creates no folders.
        dir.write("prefix/share/quillon-upgrade/Image/README.txt", "Firmware images of the Quillon models go here.\n");
    }
    // The second place is the user's data folder itself, not the copy in it: the quillon-upgrade
    // part is added by the code under test.
    platform::WorkFolderPlaces places() const {
        return {cli::Utf8FromPath(programFolder), cli::Utf8FromPath(dataFolder), cli::Utf8FromPath(sample)};
    }
    // Passes home as the current folder, so the process's own is not changed. An empty result is
    // reported here with its error text, but the function still returns it, so callers assert on
    // the choice before they dereference it.
    std::optional<cli::WorkFolderChoice> choose(const std::optional<std::string>& named = std::nullopt) const {
        std::string error;
        auto choice = cli::ChooseWorkFolder(named, cli::Utf8FromPath(home), places(), error);
        EXPECT_TRUE(choice) << error;
        return choice;
    }
};

// Appending an empty path adds a trailing separator, so /x/sample becomes /x/sample/, the form in
// which a chosen folder is reported.
std::string Slashed(const fs::path& p) { return cli::Utf8FromPath(p / ""); }

// The same folder, whichever separators its name was written with.
::testing::AssertionResult SameFolder(const std::string& folder, const fs::path& expected) {
    // Normalising works on the text alone and does not look at the disk. It keeps a trailing
    // separator, so a folder reported without one compares unequal.
    if (cli::PathFromUtf8(folder).lexically_normal() == (expected / "").lexically_normal())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << folder << " is not " << Slashed(expected);
}

TEST(WorkFolder, IsFoundWhereTheWizardWouldWorkBeforeTheUsersCopy) {
    struct Case {
        const char* name;
        std::function<void(Machine&)> arrange;
        std::function<fs::path(const Machine&)> expected;
        const char* why;
    };
    // Every case starts with the installed sample present, so the first four show that the
    // arranged place is taken and no new copy is made; the last arranges nothing and gets the
    // copy.
    const Case cases[] = {
        {"the current folder with PATCH.TXT",
         [](Machine& m) { m.dir.write("home/PATCH.TXT", "q\n"); },
         [](const Machine& m) { return m.home; }, "the current folder holds PATCH.TXT"},
        {"the current folder's Upgrade entry, as the wizard takes it",
         [](Machine& m) { m.dir.write("home/Upgrade/PATCH.TXT", "q\n"); },
         [](const Machine& m) { return m.home / "Upgrade"; }, "the current folder holds PATCH.TXT"},
        {"the program's folder with its Upgrade sample (an installed quillon-upgrade.exe)",
         [](Machine& m) { m.dir.write("prefix/bin/Upgrade/PATCH.TXT", "q\n"); },
         [](const Machine& m) { return m.programFolder / "Upgrade"; }, "the program's folder holds PATCH.TXT"},
        {"the user's copy that exists, even without PATCH.TXT",
         [](Machine& m) { fs::create_directories(m.copy); },
         [](const Machine& m) { return m.copy; }, "your copy of the sample work folder"},
        {"a copy made now from the installed sample",
         [](Machine&) {},
         [](const Machine& m) { return m.copy; }, "your copy of the sample work folder, made now from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case: choosing can create the user's copy, which a later case
        // would then find as an existing one.
        Machine m;
        c.arrange(m);
        const auto choice = m.choose();
        ASSERT_TRUE(choice);
        EXPECT_TRUE(SameFolder(choice->folder, c.expected(m)));
        // rfind with position 0 can match only at the start, so this is a prefix test. The last
        // case needs it, as its reason goes on with the sample's path.
        EXPECT_EQ(choice->why.rfind(c.why, 0), 0u) << choice->why;
    }
}

TEST(WorkFolder, TheFolderNamedWithWorkDirWinsAndMustBeAFolder) {
    Machine m;
    // Without a named folder this file would make home the choice, so the result shows that the
    // named one comes first.
    m.dir.write("home/PATCH.TXT", "q\n");
    const auto choice = m.choose(cli::Utf8FromPath(m.sample));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->folder, Slashed(m.sample));
    EXPECT_EQ(cli::WorkFolderLine(*choice), "Work folder: " + Slashed(m.sample) + " (named with --work-dir)");

    std::string error;
    // The path exists but is a file, so the refusal comes from its kind and not from a missing
    // entry.
    EXPECT_FALSE(cli::ChooseWorkFolder(cli::Utf8FromPath(m.home / "PATCH.TXT"), {}, m.places(), error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

TEST(WorkFolder, TheUsersCopyIsMadeOnceAndThenLeftToTheUser) {
    Machine m;
    const auto first = m.choose();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->why, "your copy of the sample work folder, made now from " + Slashed(m.sample));
    EXPECT_TRUE(fs::exists(m.copy / "PATCH.TXT"));
    EXPECT_TRUE(fs::exists(m.copy / "Demo" / "QVF-demo.mbl"));
    // Nothing of the copying is left beside it.
    std::vector<fs::path> entries(fs::directory_iterator(m.dataFolder), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{m.copy});

    // The user's own images stay, and a changed sample is not copied over them.
    std::ofstream(m.copy / "Image" / "QVF-mine.mbl") << "@FFFE\n00 11\nq\n";
    // With PATCH.TXT gone, the second choice must still take the copy because the folder exists,
    // and must not put the file back. Its reason then lacks the "made now from" part.
    fs::remove(m.copy / "PATCH.TXT");
    const auto second = m.choose();
    ASSERT_TRUE(second);
    EXPECT_TRUE(SameFolder(second->folder, m.copy));
    EXPECT_EQ(second->why, "your copy of the sample work folder");
    EXPECT_TRUE(fs::exists(m.copy / "Image" / "QVF-mine.mbl"));
    EXPECT_FALSE(fs::exists(m.copy / "PATCH.TXT"));
}

TEST(WorkFolder, TheInstalledSampleServesWhenNoCopyCanBeMade) {
    Machine m;
    // A file at this path means that no folder can be created under it, whatever rights the test
    // runs with.
    m.dir.write("home/.local/share", "a file where the data folder should be");
    const auto choice = m.choose();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->folder, Slashed(m.sample));
    // Only the text up to the colon is compared; the cause that follows it is left open.
    EXPECT_EQ(choice->why.rfind("the installed sample work folder; your copy " + Slashed(m.copy) +
                                    " could not be made: ",
                                0),
              0u)
        << choice->why;
}

TEST(WorkFolder, WithNothingFoundTheCurrentFolderIsNamedWithWhatWasSearched) {
    Machine m;
    // The other places hold no PATCH.TXT, so removing the sample leaves nothing to find. The
    // search still returns a choice instead of failing.
    fs::remove_all(m.sample);
    const auto choice = m.choose();
    ASSERT_TRUE(choice);
    EXPECT_TRUE(SameFolder(choice->folder, m.home));
    EXPECT_EQ(choice->why.rfind("no PATCH.TXT in the current folder, the program's folder, " + Slashed(m.copy) +
                                    " or " + Slashed(m.sample),
                                0),
              0u)
        << choice->why;
    // An empty folder left here would be taken as the user's copy by the next run, since an
    // existing copy counts even without PATCH.TXT.
    EXPECT_FALSE(fs::exists(m.copy));
}

#ifndef _WIN32
TEST(WorkFolder, PlacesFollowTheProgramAndTheBaseDirectoryRules) {
    test_support::ScopedEnv env;
    env.set("HOME", "/home/tech");
    env.set("XDG_DATA_HOME", "relative/data");  // invalid: ignored
    platform::WorkFolderPlaces places = platform::workFolderPlaces();
    // With the relative value ignored, the folder falls back to .local/share under HOME.
    EXPECT_EQ(places.userDataFolder, "/home/tech/.local/share");
    // The running test program plays the installed one: for /x/bin/test the program's folder is
    // /x/bin and the sample is expected in /x/share/quillon-upgrade.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(places.programFolder, self.parent_path().string());
    EXPECT_EQ(places.installedSampleFolder, (self.parent_path().parent_path() / "share" / "quillon-upgrade").string());
    env.set("XDG_DATA_HOME", "/srv/data");
    // The environment is read again on each call, so the absolute path set just above takes
    // effect.
    EXPECT_EQ(platform::workFolderPlaces().userDataFolder, "/srv/data");
}

// The installed program run from an empty home: it finds the sample beside it,
// makes the user's copy, says so on its first line, and upgrades.
TEST(WorkFolder, TheInstalledProgramRunsFromAnEmptyHome) {
    test_support::Sandbox sandbox("work-folder-run");
    const fs::path prefix = sandbox.root() / "usr";
    const fs::path home = sandbox.root() / "home";
    fs::create_directories(prefix / "bin");
    fs::create_directories(home);
    fs::copy_file(QUILLON_UPGRADE_BIN, prefix / "bin" / "quillon-upgrade");
    // The recursive copy below creates its target folder but not that folder's parents.
    fs::create_directories(prefix / "share");
    fs::copy(QUILLON_DATA_DIR, prefix / "share" / "quillon-upgrade", fs::copy_options::recursive);
    sandbox.env().set("HOME", home.string());
    // A value inherited from the caller's environment would otherwise send the copy outside the
    // sandbox's home.
    sandbox.env().unset("XDG_DATA_HOME");

    const fs::path before = fs::current_path();
    // The child inherits the current folder at its start. It is restored right after that, before
    // an assertion can leave the test with the process still in home.
    fs::current_path(home);
    test_support::ChildProcess child(test_support::ChildProcess::Stream::Piped,
                                     test_support::ChildProcess::Stream::Piped);
    const bool started = child.startProgram(
        (prefix / "bin" / "quillon-upgrade").string(),
        {"-p", "sim:forte", "--image=" + (fs::path(QUILLON_DATA_DIR) / "Demo" / "QVF-demo.mbl").string(),
         "--no-verify"});
    fs::current_path(before);
    ASSERT_TRUE(started);
    // Both streams are read to their end before the wait, because a child blocked on a full pipe
    // would not exit.
    child.readOutputToEnd();
    child.readErrorToEnd();
    EXPECT_EQ(child.waitExitStatus(), cli::kExitSuccess) << child.output() << child.errorText();
    const std::string firstLine = child.output().substr(0, child.output().find('\n'));
    EXPECT_EQ(firstLine, "Work folder: " + (home / ".local/share/quillon-upgrade/").string() +
                             " (your copy of the sample work folder, made now from " +
                             (prefix / "share/quillon-upgrade/").string() + ")");
    EXPECT_TRUE(fs::exists(home / ".local/share/quillon-upgrade/Upgrade.reg"));
}
#endif

}  // namespace
