// The owned descriptor every POSIX file of the platform uses: closed once when its
// owner goes or takes another, handed on by a move, closed through the system-call
// seam it was opened through, and never changing the errno about to be reported.
#include "platform/system/posix_fd.h"
#include "platform/comm/posix_sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class CountingSys : public PosixSys {
public:
    int closes = 0;
    int close(int fd) override {
        ++closes;
        return PosixSys::close(fd);
    }
};

TEST(UniqueFd, ClosesWhatItHeldOnceAndLeavesErrnoAlone) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        UniqueFd first(ends[0]);
        UniqueFd owner(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(owner.get(), ends[0]);

        errno = ENOSPC;  // the error an error path is about to report
        owner.reset(ends[1]);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_FALSE(isOpen(ends[0])) << "the descriptor it held is closed";
        EXPECT_TRUE(isOpen(ends[1]));

        UniqueFd kept(owner.release());
        EXPECT_FALSE(owner);
        EXPECT_TRUE(isOpen(ends[1])) << "a released descriptor is not closed";
    }
    EXPECT_FALSE(isOpen(ends[1])) << "closed when its owner went";
}

TEST(UniqueFd, ClosesThroughTheSeamItWasOpenedThrough) {
    CountingSys sys;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        UniqueFd readEnd(ends[0], &sys);
        UniqueFd writeEnd(ends[1], &sys);
        readEnd = std::move(writeEnd);  // closes the read end
        EXPECT_EQ(sys.closes, 1);
        EXPECT_FALSE(isOpen(ends[0]));
    }
    EXPECT_EQ(sys.closes, 2);
    EXPECT_FALSE(isOpen(ends[1]));
}

}  // namespace
}  // namespace platform
