// Serial servers for the tests of rfc2217:// ports (POSIX): ser2net serving serial
// devices (the pseudo-terminals of quillon-sim-pty) over telnet with RFC 2217 on
// 127.0.0.1 only, and quillon-sim-pty itself as a child whose pseudo-terminal is
// the first line of its output.  Both are stopped when their object ends, also when
// a test fails; neither touches /etc, /var/lock or a pid file, and neither needs
// root.  ser2net_server_posix.cpp.
#pragma once

#include "tests/support/child_process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The ser2net program: $QUILLON_SER2NET when set, else the first of /usr/sbin,
// /usr/bin and $PATH that holds one; empty when none is installed (or
// $QUILLON_SER2NET names no program).
std::string findSer2net();

// What a test says when ser2net is missing: never a silent pass.
inline constexpr const char* kNoSer2net =
    "ser2net is not installed: the tests of rfc2217:// ports need it (scripts/setup.sh "
    "installs the Debian package ser2net, 4.x)";

// ser2net in the foreground with one connection per device:
//
//   connection: &conN
//     accepter: telnet(rfc2217),tcp,127.0.0.1,PORT
//     connector: serialdev,DEVICE,115200n81,local
//
// each on a free port of 127.0.0.1.  `options` are further lines of each
// connection's options ("chardelay: false"), for measurements.  Its configuration
// and log are in a temporary folder of its own, removed at the end.
class Ser2netServer {
public:
    explicit Ser2netServer(const std::vector<std::string>& devices,
                           const std::vector<std::string>& options = {});
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // Whether ser2net came up and listens on every port; else error() says why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const std::vector<uint16_t>& ports() const { return ports_; }
    // "rfc2217://127.0.0.1:PORT" of device `i`.
    std::string url(std::size_t i) const;
    // The URLs of all devices joined by commas, as a --port list.
    std::string urlList() const;

    // Terminates ser2net (SIGTERM, then SIGKILL after 10 s) and waits for it: every
    // connection ends at once.  Whether it was running.
    bool stop();
    // What ser2net wrote (its debug log), for a failing test's message.
    std::string log() const;

private:
    bool startOnce(const std::vector<std::string>& devices, const std::vector<std::string>& options);

    std::filesystem::path folder_;
    std::vector<uint16_t> ports_;
    std::optional<ChildProcess> child_;
    std::string error_;
};

// quillon-sim-pty (`program`) started with `args`; path() is its pseudo-terminal,
// empty when it did not name one within 20 s.
class SimPtyPeer {
public:
    SimPtyPeer(const std::string& program, std::vector<std::string> args);
    const std::string& path() const { return path_; }
    // SIGTERM and wait, as a harness stops it: its exit status, -1 when it did not
    // end of its own.
    int stop();
    const std::string& errorText() const { return child_.errorText(); }

private:
    ChildProcess child_{ChildProcess::Stream::Piped, ChildProcess::Stream::Piped};
    std::string path_;
};

}  // namespace test_support
