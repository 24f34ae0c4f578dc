// What the linked-in form (comkit_static, COMKIT_LINKED_IN) adds: CMySerial keeps the
// opened path and ClosePort returns the close result; CMySerial1 takes its owner
// dialog, which receives the progress of programTIText; names are std::string.
#include "tests/support/fake_bsl.h"
#include "platform/system/clock.h"
#include "serial/comkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

namespace {

TEST(LinkedInChannel, KeepsTheOpenedPathAndReportsTheClose) {
    platform::ScaledClock clock{0.05};
    platform::ScopedClock scoped{clock};
    auto line = fake::FakeLine::attach("linked");
    CMySerial channel;
    EXPECT_EQ(channel.devicePath, "");
    ASSERT_NE(channel.OpenPort(nullptr, std::string("fake:linked"), 115200), 0);
    EXPECT_EQ(channel.devicePath, "fake:linked");  // a backend name passes unchanged
    EXPECT_EQ(channel.ClosePort(), 1);

    line->failClose = true;
    ASSERT_NE(channel.OpenPort(nullptr, "fake:linked", 115200), 0);
    EXPECT_EQ(channel.ClosePort(), 0);
    EXPECT_EQ(channel.portHandle, nullptr);

    EXPECT_EQ(channel.OpenPort(nullptr, "fake:missing", 115200), 0);
    EXPECT_EQ(channel.ClosePort(), 0) << "a half-open channel has nothing to close";
}

class OwnerDialog : public CProgressOwner {
public:
    void SetProgressPos(int pos) noexcept override { positions.push_back(pos); }
    std::vector<int> positions;
};

TEST(LinkedInClient, MovesItsOwnerDialogsProgressOncePerLine) {
    auto line = fake::FakeLine::attach("linked-bsl");
    fake::FakeBsl bsl(line);
    OwnerDialog dialog;
    CMySerial1 client(&dialog);
    EXPECT_EQ(client.ownerDialog, &dialog);
    ASSERT_EQ(client.comInit(std::string("fake:linked-bsl"), 300, 4), 0);

    const std::string path = ::testing::TempDir() + "comkit_linked_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << "@F000\r\nAA BB CC DD\r\nq\r\n";
    EXPECT_EQ(client.programTIText(path, 1), 0);
    EXPECT_EQ(dialog.positions, (std::vector<int>{7, 20}));
    EXPECT_EQ(bsl.memory[0xF003], 0xDD);
    EXPECT_EQ(client.comDone(), 0);
    std::remove(path.c_str());
}

}  // namespace
