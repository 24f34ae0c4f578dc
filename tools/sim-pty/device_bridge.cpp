// How the bytes of a pseudo-terminal reach the simulated interface.
#include "tools/sim-pty/device_bridge.h"

#include <cerrno>
#include <unistd.h>

namespace simpty {

namespace {

constexpr uint8_t kSync = 0x80;
constexpr uint8_t kCommandStart = 'S';

void setFormat(platform::LineSettings& line, bool loader) {
    line.baudRate = loader ? 9600 : 115200;
    line.byteSize = 8;
    line.parity = loader ? platform::Parity::Even : platform::Parity::None;
    line.stopBits = platform::StopBits::One;
}

}  // namespace

DeviceBridge::DeviceBridge(sim::QuillonSim& device, platform::CommDevice& port, bool followLoader,
                           bool paced)
    : device_(device), port_(port), followLoader_(followLoader), paced_(paced) {}

bool DeviceBridge::start() {
    line_.dtr = true;
    line_.rts = true;
    setFormat(line_, device_.mode() == sim::Mode::Loader);
    return apply();
}

bool DeviceBridge::pass(const uint8_t* data, std::size_t count, std::vector<uint8_t>& answer) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!passByte(data[i], answer)) return false;
    }
    return true;
}

bool DeviceBridge::passByte(uint8_t byte, std::vector<uint8_t>& answer) {
    if (paced_) {
        // The bytes before this one may still be on the wire: whether it is a line
        // sequence or data inside a frame is known once the device heard them.
        const bool sequence = followLoader_ && (byte == kSync || byte == kCommandStart);
        if (sequence && !port_.waitOutputDrained(std::chrono::seconds(30))) return false;
        // A mode the device took after the previous byte is followed only now.
        if (!followMode()) return false;
    }
    if (followLoader_) {
        const sim::Mode mode = device_.mode();
        if (byte == kSync && (mode == sim::Mode::Firmware || mode == sim::Mode::Halted)) {
            if (!enterLoader()) return false;
        } else if (byte == kCommandStart && device_.loaderBetweenFrames()) {
            if (!restartFirmware()) return false;
        }
    }
    if (port_.write(&byte, 1) != 1) return false;
    if (paced_) return true;
    // Answers are read before the format may change, so they arrive as sent.
    return collect(answer) && followMode();
}

bool DeviceBridge::collect(std::vector<uint8_t>& answer) {
    uint8_t buf[512];
    for (;;) {
        const int got = port_.read(buf, sizeof buf);
        if (got < 0) return false;
        if (got == 0) return true;
        answer.insert(answer.end(), buf, buf + got);
    }
}

bool DeviceBridge::apply() { return port_.setLineSettings(line_); }

bool DeviceBridge::setLines(bool dtr, bool rts) {
    line_.dtr = dtr;
    line_.rts = rts;
    return apply();
}

// DTR drives RST, RTS (inverted) drives TEST: reset held, TEST rises twice, reset
// released with TEST high.
bool DeviceBridge::enterLoader() {
    return setLines(false, true) && setLines(false, false) && setLines(false, true) &&
           setLines(false, false) && setLines(true, false) && setLines(true, true) && followMode();
}

// Reset held and released with TEST low.
bool DeviceBridge::restartFirmware() {
    return setLines(false, true) && setLines(true, true) && followMode();
}

bool DeviceBridge::followMode() {
    platform::LineSettings wanted = line_;
    setFormat(wanted, device_.mode() == sim::Mode::Loader);
    if (wanted == line_) return true;
    line_ = wanted;
    return apply();
}

void forwardAnswers(platform::CommDevice& port, int fd, const std::atomic<bool>& stop) {
    uint8_t buf[512];
    while (!stop.load()) {
        if (port.waitInput(1, std::chrono::milliseconds(50)) == 0) continue;
        const int got = port.read(buf, sizeof buf);
        if (got < 0) return;
        for (int done = 0; done < got;) {
            const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(got - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            done += static_cast<int>(n);
        }
    }
}

}  // namespace simpty
