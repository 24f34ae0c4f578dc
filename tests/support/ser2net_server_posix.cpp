// ser2net and quillon-sim-pty as children of a test (ser2net_server.h).
#include "tests/support/ser2net_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace test_support {

namespace {

bool executable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p); }

// A port of 127.0.0.1 that nothing listens on now.  Another process may take it
// before ser2net does; the start is then tried again with new ports.
std::optional<uint16_t> freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // The port stays 0, so bind lets the kernel choose a free one and getsockname reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::optional<uint16_t> port;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// The socket inodes that process `pid` holds.
std::set<unsigned long> socketInodes(pid_t pid) {
    std::set<unsigned long> inodes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
        // A descriptor may close between the listing and this read; its entry is then skipped.
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        // For "socket:[12345]" the first 8 characters are skipped and strtoul stops at the
        // bracket, giving 12345.
        if (!linkError && target.rfind("socket:[", 0) == 0)
            inodes.insert(std::strtoul(target.c_str() + 8, nullptr, 10));
    }
    return inodes;
}

// The ports of 127.0.0.1 that process `pid` listens on (/proc/net/tcp: state 0A).
std::set<uint16_t> listeningPorts(pid_t pid) {
    // The table in /proc/net/tcp covers other processes too; matching inodes keeps a stranger
    // listening on a chosen port from passing for this child.
    const std::set<unsigned long> inodes = socketInodes(pid);
    std::set<uint16_t> ports;
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the header
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // 13 characters are 8 hex digits of address, a colon and 4 of port: "0100007F:1F90" gives
        // port 8080.
        if (state != "0A" || !inodes.count(inode) || local.size() != 13) continue;
        if (local.substr(0, 8) != "0100007F") continue;  // 127.0.0.1, as the kernel prints it
        ports.insert(static_cast<uint16_t>(std::strtoul(local.substr(9).c_str(), nullptr, 16)));
    }
    return ports;
}

// Whether child `pid` has ended, without reaping it (the ChildProcess does that).
bool ended(pid_t pid) {
    // With WNOHANG, waitid also returns 0 while the child still runs; si_pid then stays 0, which
    // is what tells the two cases apart.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

std::string findSer2net() {
    // A path set here is final: if it is not executable the result is "", with no search of the
    // other folders.
    if (const char* set = std::getenv("QUILLON_SER2NET"); set && *set) return executable(set) ? set : "";
    for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
        if (executable(fs::path(dir) / "ser2net")) return (fs::path(dir) / "ser2net").string();
    }
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && executable(fs::path(dir) / "ser2net")) return (fs::path(dir) / "ser2net").string();
    }
    return {};
}

Ser2netServer::Ser2netServer(const std::vector<std::string>& devices, const std::vector<std::string>& options) {
    char tmpl[] = "/tmp/quillon-ser2net.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "cannot make a temporary folder";
        return;
    }
    folder_ = tmpl;
    if (findSer2net().empty()) {
        error_ = kNoSer2net;
        return;
    }
    // A port taken by another process between the choice and ser2net's bind: again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(devices, options)) return;
        stop();
    }
}

Ser2netServer::~Ser2netServer() {
    stop();
    // The child is gone by now, so nothing writes to the folder while it is removed.
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool Ser2netServer::startOnce(const std::vector<std::string>& devices, const std::vector<std::string>& options) {
    ports_.clear();
    std::ostringstream yaml;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::optional<uint16_t> port = freePort();
        if (!port) {
            error_ = "no free port on 127.0.0.1";
            return false;
        }
        ports_.push_back(*port);
        yaml << "connection: &con" << i << "\n"
             << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << *port << "\n"
             << "  connector: serialdev," << devices[i] << ",115200n81,local\n"
             << "  options:\n"
             << "    mdns: false\n";
        for (const auto& option : options) yaml << "    " << option << "\n";
    }
    const fs::path config = folder_ / "ser2net.yaml";
    const fs::path logFile = folder_ / "ser2net.log";
    // The temporary stream is flushed and closed at the end of this statement, before ser2net
    // reads the file.
    std::ofstream(config) << yaml.str();

    // -n -d: in the foreground, the log on standard output; -u: no UUCP lock files;
    // -c: this configuration only (not /etc/ser2net.yaml); no -P, so no pid file; no
    // -p, so no admin port.
    const std::vector<std::string> args = {findSer2net(), "-n", "-d", "-u", "-c", config.string()};
    child_.emplace(ChildProcess::Stream::Inherited, ChildProcess::Stream::Inherited);
    const bool started = child_->start([args, logFile] {
        // The descriptor itself closes on exec, but dup2 clears that flag on its copies, so output
        // and errors still reach the log.
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) return 126;
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv failed.
        return 127;
    });
    if (!started) {
        error_ = "cannot start " + args[0];
        return false;
    }
    const std::set<uint16_t> wanted(ports_.begin(), ports_.end());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before the ports, so an early exit is reported at once with its log instead of
        // after the whole wait.
        if (ended(child_->pid())) {
            child_->wait();
            error_ = "ser2net ended at its start:\n" + log();
            return false;
        }
        const std::set<uint16_t> listening = listeningPorts(child_->pid());
        // Extra listening ports do no harm, and with no devices this holds on the first pass.
        bool all = true;
        for (uint16_t p : wanted) all = all && listening.count(p);
        if (all) {
            error_.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "ser2net did not listen on every port within 10 s:\n" + log();
    return false;
}

std::string Ser2netServer::url(std::size_t i) const {
    // An index without a port makes at() throw std::out_of_range.
    return "rfc2217://127.0.0.1:" + std::to_string(ports_.at(i));
}

std::string Ser2netServer::urlList() const {
    std::string list;
    for (std::size_t i = 0; i < ports_.size(); ++i) list += (i ? "," : "") + url(i);
    return list;
}

bool Ser2netServer::stop() {
    if (!child_ || child_->pid() <= 0) {
        child_.reset();
        return false;
    }
    const pid_t pid = child_->pid();
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // ended() leaves the child unreaped, so its pid cannot be reused before the SIGKILL below.
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child_->wait();
    child_.reset();
    return true;
}

std::string Ser2netServer::log() const {
    std::ifstream in(folder_ / "ser2net.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

SimPtyPeer::SimPtyPeer(const std::string& program, std::vector<std::string> args) {
    // The program is both the file to run and argv[0]; execv does not search PATH, so it must be a
    // path.
    args.insert(args.begin(), program);
    const bool started = child_.start([args] {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
    });
    // Without a full line in 20 s path_ stays empty.
    if (started && child_.waitForOutput("\n", std::chrono::seconds(20)))
        path_ = child_.output().substr(0, child_.output().find('\n'));
}

int SimPtyPeer::stop() {
    // The signal comes first, since reading to the end could otherwise last as long as the child
    // runs.
    child_.signal(SIGTERM);
    child_.readErrorToEnd();
    const std::optional<int> status = child_.wait();
    // A child ended by a signal, or without a status, gives -1.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace test_support
