// quillon-sim-pty's --version prints the program's version, as every program's does;
// the loader's version word has an option of its own and keeps its old spelling.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace {

// Each case runs the program once as a child process with both output streams piped, then checks
// its exit status, standard output and error text.
struct Ran {
    int status;
    std::string out, err;
};

Ran RunSimPty(const std::vector<std::string>& args) {
    test_support::ChildProcess child(test_support::ChildProcess::Stream::Piped,
                                     test_support::ChildProcess::Stream::Piped);
    EXPECT_TRUE(child.startProgram(QUILLON_SIM_PTY_BIN, args));
    child.readOutputToEnd();
    child.readErrorToEnd();
    // A missing exit status becomes -1, which matches neither the 0 nor the 2 expected below.
    return {child.waitExitStatus().value_or(-1), child.output(), child.errorText()};
}

TEST(SimPtyOptions, VersionAlonePrintsTheProgramsVersion) {
    const Ran r = RunSimPty({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("quillon-sim-pty ") + QUILLON_EXPECTED_VERSION + "\n");
}

TEST(SimPtyOptions, TheLoaderVersionWordIsReadUnderBothNames) {
    for (const char* option : {"--loader-version", "--version"}) {
        SCOPED_TRACE(option);
        const Ran good = RunSimPty({option, "0x0110", "--print-patch"});
        EXPECT_EQ(good.status, 0) << good.err;
        // rfind with position 0 matches only at the very start, so the output must open with an
        // address line.
        EXPECT_EQ(good.out.rfind("@", 0), 0u) << good.out;
    }
    // 0x10000 is one more than 16 bits can hold, so it is refused with status 2.
    const Ran bad = RunSimPty({"--loader-version", "0x10000"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad version 0x10000"), std::string::npos) << bad.err;
}

}  // namespace
