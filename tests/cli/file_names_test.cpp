// File names on the command line: the last part of a path on each system, and the
// image name patterns of the models.
#include "cli/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, PatternsMatchWholeNamesWithStarAndQuestionMark) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"QVF*.mbl", "QVF-test.mbl", true},
        {"QVF*.mbl", "QVF.mbl", true},             // '*' takes nothing too
        {"QVF*.mbl", "QVF-test.mbl.bak", false},   // the end must match at the end
        {"QVF*.mbl", "xQVF-test.mbl", false},      // and the front at the front
        {"QVF*.mbl", "QVT-test.mbl", false},
        {"QVF*.mbl", "qvf-test.mbl", false},       // letter case counts
        {"QVF*.mbl", "QVF-a.mbl-b.mbl", true},     // the star takes the first ".mbl"
        {"QV?-*.mbl", "QVT-x.mbl", true},
        {"QV?-*.mbl", "QV-x.mbl", false},          // '?' takes exactly one
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a**b", "ab", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::MatchesNamePattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}

TEST(FileNames, TheLastPartFollowsTheSystemsSeparators) {
    EXPECT_EQ(cli::FileNameOf("/work/images/QVF-1.mbl"), "QVF-1.mbl");
    EXPECT_EQ(cli::FileNameOf("QVF-1.mbl"), "QVF-1.mbl");
    EXPECT_EQ(cli::FileNameOf("images/"), "");
#ifdef _WIN32
    EXPECT_EQ(cli::FileNameOf("C:\\work\\images\\QVF-1.mbl"), "QVF-1.mbl");
    EXPECT_EQ(cli::FileNameOf("C:\\work/images\\QVF-1.mbl"), "QVF-1.mbl");
#else
    EXPECT_EQ(cli::FileNameOf("/work/odd\\name.mbl"), "odd\\name.mbl");  // a backslash is a letter here
#endif
}

TEST(FileNames, Utf8PathsCrossIntoTheFileSystemUnchanged) {
    const std::string name = "Pr\xC3\xBC" "fstand-\xE2\x82\xAC.mbl";  // "Prüfstand-€.mbl"
    EXPECT_EQ(cli::Utf8FromPath(cli::PathFromUtf8(name)), name);
    EXPECT_EQ(cli::Utf8FromPath(cli::PathFromUtf8("dir/" + name).filename()), name);
}

}  // namespace
