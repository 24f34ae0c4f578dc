// quillon-sim-pty's pump: a program on the slave side of the pseudo-terminal talks
// to the simulated firmware, and the pump stops when its stop descriptor is ready.
#include "sim/sim_backend.h"
#include "tools/sim-pty/pty_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <string>

namespace {

std::string readLine(int fd) {
    std::string got;
    while (got.empty() || got.back() != '\n') {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(SimPty, SlaveSideTalksToTheFirmwareUntilStopped) {
    std::string error;
    auto pty = simpty::PtySession::open(error);
    ASSERT_TRUE(pty) << error;

    sim::ScopedSim device("pty-test", std::make_shared<sim::QuillonSim>());
    auto port = platform::openCommDevice(device.portName());
    ASSERT_TRUE(port);
    platform::LineSettings line;
    line.baudRate = 115200;
    ASSERT_TRUE(port->setLineSettings(line));

    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    simpty::UniqueFd stopRead(stop[0]), stopWrite(stop[1]);
    auto pump = std::async(std::launch::async, [&] { return pty->serve(*port, stopRead.get()); });
    // Stops the pump however the test ends, before the future waits for it.
    struct StopOnExit {
        int fd;
        ~StopOnExit() { (void)!::write(fd, "x", 1); }
    } stopOnExit{stopWrite.get()};

    simpty::UniqueFd client(::open(pty->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(client);
    for (const auto& [cmd, answer] : {std::pair<std::string, std::string>{"S{10,3}", "<Quillon Forte>\r\n"},
                                      {"S{10,w,QVF0000007}", "<OK>\r\n"},
                                      {"S{10,r}", "<QVF0000007>\r\n"}}) {
        ASSERT_EQ(::write(client.get(), cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
        EXPECT_EQ(readLine(client.get()), answer);
    }

    ASSERT_EQ(::write(stopWrite.get(), "x", 1), 1);
    EXPECT_EQ(pump.get(), 0);
    EXPECT_EQ(device->storedSerial(), "QVF0000007");
}

}  // namespace
