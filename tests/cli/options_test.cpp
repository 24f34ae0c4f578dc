// The command line as the tools of the trade write it: values after '=' or joined to
// a short option, the short forms, and a mistake answered by one line that points to
// --help instead of the whole help.
#include "cli/exit_status.h"
#include "cli/options.h"
#include "tests/cli/cli_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Args = std::vector<std::string>;

// For command lines that must be accepted. A refusal is recorded as a failure with the arguments
// and the parser's message, and default options are returned in place of the empty optional, so
// the caller's remaining checks still run.
cli::Options Parse(const Args& args) {
    std::string error;
    const std::optional<cli::Options> o = cli::ParseOptions(args, error);
    EXPECT_TRUE(o.has_value()) << ::testing::PrintToString(args) << ": " << error;
    return o.value_or(cli::Options{});
}

TEST(CommandLineOptions, ValuesAfterEqualsAndShortFormsReadAsTheLongForms) {
    struct Case {
        Args args;
        std::string port, image;
        // An empty optional here is an expectation too: the comparison below then requires the
        // option to be unset, not merely blank.
        std::optional<std::string> workDir, serial, log;
    };
    // The first four rows spell one command line in four ways and must give the same fields; in
    // "-p=COM3" the '=' is a separator and not part of the port. Only the first '=' of a long
    // option separates, so "--image=dir/a=b.mbl" yields "dir/a=b.mbl".
    const Case cases[] = {
        {{"--port=COM3", "--image=new.mbl"}, "COM3", "new.mbl", {}, {}, {}},
        {{"-p", "COM3", "-i", "new.mbl"}, "COM3", "new.mbl", {}, {}, {}},
        {{"-pCOM3", "-inew.mbl"}, "COM3", "new.mbl", {}, {}, {}},
        {{"-p=COM3", "-i=new.mbl"}, "COM3", "new.mbl", {}, {}, {}},
        {{"--port", "/dev/ttyUSB0", "--image=dir/a=b.mbl", "--work-dir=/srv/q"},
         "/dev/ttyUSB0", "dir/a=b.mbl", "/srv/q", {}, {}},
        {{"-p", "COM3", "-i", "x.mbl", "--recovery", "--serial=QVF0012345", "--log=runs.jsonl"},
         "COM3", "x.mbl", {}, "QVF0012345", "runs.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const cli::Options o = Parse(c.args);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.image, c.image);
        EXPECT_EQ(o.workDir, c.workDir);
        EXPECT_EQ(o.serial, c.serial);
        EXPECT_EQ(o.logPath, c.log);
    }
}

TEST(CommandLineOptions, ShortFlagsSetTheirFields) {
    EXPECT_TRUE(Parse({"-V"}).version);
    EXPECT_TRUE(Parse({"-h"}).help);
    // Unlike -V and -h, which parse alone, -q comes with a port and an image here, because a run
    // without an image is refused ("--image is missing").
    const cli::Options quiet = Parse({"-q", "-p", "COM3", "-i", "x.mbl"});
    EXPECT_TRUE(quiet.quiet);
    EXPECT_FALSE(quiet.verbose);
    const cli::Options verbose = Parse({"--verbose", "--port=COM3", "--image=x.mbl"});
    EXPECT_TRUE(verbose.verbose);
    EXPECT_FALSE(verbose.quiet);
    EXPECT_TRUE(Parse({"--quiet", "--port", "COM3", "--image", "x.mbl"}).quiet);
}

TEST(CommandLineOptions, MistakesAreNamedInOneLine) {
    struct Case {
        Args args;
        std::string said;
    };
    // A word that starts with '-' is not taken as a value, so "-i --no-verify" leaves -i without
    // one, and "--port=" counts as no value. Repeats are found across spellings: "-p COM3
    // --port=COM4" is reported under the long name.
    const Case cases[] = {
        {{"--prot", "COM3", "--image", "x.mbl"}, "unknown option --prot (did you mean --port?)"},
        {{"--port", "COM3", "--imag=x.mbl"}, "unknown option --imag=x.mbl (did you mean --image?)"},
        {{"--list"}, "unknown option --list (did you mean --list-ports?)"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"-qv"}, "unknown option -qv (short options are given one at a time: -q -v)"},
        {{"COM3", "new.mbl"}, "unexpected argument COM3"},
        {{"--port"}, "--port needs a value"},
        {{"--port="}, "--port needs a value"},
        {{"-p"}, "-p needs a value"},
        {{"-p", "COM3", "-i", "--no-verify"}, "-i needs a value"},
        {{"--port", "--image", "x.mbl"}, "--port needs a value"},
        {{"--port", "COM3", "--image", "x.mbl", "--work-dir"}, "--work-dir needs a value"},
        {{"--json=yes", "--port", "all"}, "--json takes no value (--json=yes)"},
        {{"-p", "COM3", "--port=COM4", "-i", "x.mbl"}, "--port is given twice"},
        {{"-q", "-v", "-p", "COM3", "-i", "x.mbl"}, "--quiet and --verbose exclude each other"},
        {{"--list-ports", "-p", "COM3"}, "--list-ports takes no other argument"},
        {{"-p", "COM3", "--recovery"}, "--image is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string error;
        EXPECT_FALSE(cli::ParseOptions(c.args, error).has_value());
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the expected text and may continue after it.
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
    }
}

TEST(CommandLineOptions, AUsageErrorPrintsOneLineThatPointsToHelp) {
    // An unknown option, a missing value and a missing image, this time through the whole command
    // and not just the parser.
    for (const Args& args : {Args{"--prot=COM3"}, Args{"-p"}, Args{"--port", "COM3", "--recovery"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const cli_test::Result r = cli_test::RunCommand(args);
        EXPECT_EQ(r.status, cli::kExitUsage);
        // With exactly one newline allowed, the pointer to --help checked below, which includes
        // its newline, must end that same line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("quillon-upgrade: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("see quillon-upgrade --help\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Help that was asked for is a success and goes to standard output, where usage errors print
    // nothing.
    const cli_test::Result help = cli_test::RunCommand({"-h"});
    EXPECT_EQ(help.status, cli::kExitSuccess);
    EXPECT_NE(help.out.find("-p, --port PORT"), std::string::npos);
}

}  // namespace
