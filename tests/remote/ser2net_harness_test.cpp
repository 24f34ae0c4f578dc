// The ser2net harness itself: it comes up on free ports of 127.0.0.1, each port
// reaches its own device, bytes pass both ways, and stopping it ends the
// connections.  Raw sockets with a minimal telnet reader, no client of ours.
#include "tests/support/ser2net_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using test_support::Ser2netServer;
using test_support::SimPtyPeer;

// A TCP connection to 127.0.0.1:port whose reads drop telnet commands.
class TelnetSocket {
public:
    explicit TelnetSocket(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TelnetSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Data bytes until `count` came, the peer closed, or 5 s passed without any.
    std::string receive(std::size_t count) {
        std::string data;
        while (data.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buf[512];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) take(static_cast<uint8_t>(buf[i]), data);
        }
        return data;
    }
    bool closed() const { return closed_; }

private:
    // IAC IAC is a data 0xFF; IAC WILL/WONT/DO/DONT x and IAC SB ... IAC SE are
    // commands; any other IAC x is a two-byte command.
    void take(uint8_t b, std::string& data) {
        switch (state_) {
        case State::Data:
            if (b == 0xFF) state_ = State::Iac;
            else data.push_back(static_cast<char>(b));
            break;
        case State::Iac:
            if (b == 0xFF) data.push_back('\xFF'), state_ = State::Data;
            else if (b >= 251) state_ = State::Option;
            else if (b == 250) state_ = State::Sub;
            else state_ = State::Data;
            break;
        case State::Option: state_ = State::Data; break;
        case State::Sub: state_ = b == 0xFF ? State::SubIac : State::Sub; break;
        case State::SubIac: state_ = b == 240 ? State::Data : State::Sub; break;
        }
    }
    enum class State { Data, Iac, Option, Sub, SubIac };
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    State state_ = State::Data;
};

TEST(Ser2netHarness, EachPortReachesItsOwnDeviceUntilStopped) {
    ASSERT_FALSE(test_support::findSer2net().empty()) << test_support::kNoSer2net;
    SimPtyPeer first(QUILLON_SIM_PTY_BIN, {"--loopback"});
    SimPtyPeer second(QUILLON_SIM_PTY_BIN, {"--loopback"});
    ASSERT_FALSE(first.path().empty()) << first.errorText();
    ASSERT_FALSE(second.path().empty()) << second.errorText();

    Ser2netServer server({first.path(), second.path()});
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_EQ(server.ports().size(), 2u);
    EXPECT_NE(server.ports()[0], server.ports()[1]);
    EXPECT_EQ(server.urlList(), server.url(0) + "," + server.url(1));
    EXPECT_EQ(server.url(1), "rfc2217://127.0.0.1:" + std::to_string(server.ports()[1]));

    TelnetSocket a(server.ports()[0]);
    TelnetSocket b(server.ports()[1]);
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    // Each loopback echoes only what reached it, so each answer names its port.
    ASSERT_TRUE(a.send("first port"));
    ASSERT_TRUE(b.send("second port"));
    EXPECT_EQ(a.receive(10), "first port") << server.log();
    EXPECT_EQ(b.receive(11), "second port") << server.log();

    EXPECT_TRUE(server.stop());
    EXPECT_EQ(a.receive(1), "");
    EXPECT_TRUE(a.closed());
    TelnetSocket refused(server.ports()[0]);
    EXPECT_FALSE(refused.connected());
    EXPECT_FALSE(server.stop());

    EXPECT_EQ(first.stop(), 0) << first.errorText();
    EXPECT_EQ(second.stop(), 0) << second.errorText();
}

// A device ser2net cannot open is its log's business, not a hang: the port still
// listens, and a connection to it ends.
TEST(Ser2netHarness, AMissingDeviceEndsTheConnection) {
    ASSERT_FALSE(test_support::findSer2net().empty()) << test_support::kNoSer2net;
    Ser2netServer server({"/dev/quillon-no-such-device"});
    ASSERT_TRUE(server.ok()) << server.error();
    TelnetSocket s(server.ports()[0]);
    ASSERT_TRUE(s.connected());
    s.receive(1000);
    EXPECT_TRUE(s.closed()) << server.log();
}

}  // namespace
