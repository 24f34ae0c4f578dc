#include "cli/port_trace.h"

#include <cstdio>

namespace cli {

namespace {
// A reply line that never ends is shown once it is this long.
constexpr std::size_t kReceivedLimit = 256;
}  // namespace

std::string TraceHex(const unsigned char* bytes, std::size_t count) {
    std::string text;
    const std::size_t shown = std::min(count, kTraceFrameBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        if (i) text += ' ';
        text += hex;
    }
    if (shown < count) text += " ... (" + std::to_string(count) + " bytes)";
    return text;
}

std::string TraceText(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    std::string text;
    std::size_t i = 0;
    for (; i < end && text.size() < kTraceLineChars; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    if (i < end) text += "... (" + std::to_string(line.size()) + " bytes)";
    return text;
}

PortTrace::PortTrace(RunOutput& output, std::size_t port) : output_(output), port_(port) {}

PortTrace::~PortTrace() {
    std::lock_guard lock(mutex_);
    ShowReceivedLocked();
}

void PortTrace::Show(bool sent, const std::string& what) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began_).count();
    char time[32];
    std::snprintf(time, sizeof time, "+%.3f ms ", ms);
    output_.Trace(port_, time + std::string(sent ? "> " : "< ") + what);
}

void PortTrace::ShowReceivedLocked() {
    if (received_.empty()) return;
    Show(false, TraceText(received_));
    received_.clear();
}

void PortTrace::CommandLines::TraceBytes(bool sent, const unsigned char* bytes, std::size_t count) noexcept {
    try {
        std::lock_guard lock(trace_.mutex_);
        if (sent) {
            // What came before a command is shown before it, line end or not.
            trace_.ShowReceivedLocked();
            trace_.Show(true, TraceText(std::string(reinterpret_cast<const char*>(bytes), count)));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const char c = static_cast<char>(bytes[i]);
            trace_.received_ += c;
            if (c == '\n' || trace_.received_.size() >= kReceivedLimit) trace_.ShowReceivedLocked();
        }
    } catch (...) {
        // A line that cannot be shown (no memory) is left out; the run goes on.
    }
}

void PortTrace::LoaderFrames::TraceBytes(bool sent, const unsigned char* bytes, std::size_t count) noexcept {
    try {
        trace_.Show(sent, TraceHex(bytes, count));
    } catch (...) {
    }
}

}  // namespace cli
