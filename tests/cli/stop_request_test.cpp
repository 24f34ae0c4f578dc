// Stop requests while a SignalGuard lives, in a program of their own (the helper makes
// them to itself, as Ctrl-C or a signal would come): before the erase window the
// program ends at once; in it the first request only asks the run to stop, a second
// ends the program at once, each with its message and status 15.  On Windows this is
// the console control handler's path, which no console under Wine can trigger.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace {

TEST(StopRequest, EndsAtOnceBeforeTheWindowAndAtTheSecondRequestInIt) {
    struct Case {
        const char* mode;
        int status;
        const char* said;  // in the output or the error stream
    };
    const Case cases[] = {
        {"before", 15, "helper: ended before the window"},
        {"window-once", 0, "stopping at the next safe point"},
        {"window-twice", 15, "helper: ended at once in the window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test_support::ChildProcess child(test_support::ChildProcess::Stream::Piped,
                                         test_support::ChildProcess::Stream::Piped);
        ASSERT_TRUE(child.startProgram(QUILLON_STOP_HELPER, {c.mode}));
        child.readOutputToEnd();
        child.readErrorToEnd();
        EXPECT_EQ(child.waitExitStatus(), c.status) << child.output() << child.errorText();
        const std::string all = child.output() + child.errorText();
        EXPECT_NE(all.find(c.said), std::string::npos) << all;
    }
}

}  // namespace
