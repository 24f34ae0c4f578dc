// The record of what passed between the host and a simulated interface: bytes in
// each direction with the line format they were sent in, changes of the host's
// line format and of the DTR/RTS lines (with the RST/TEST levels they give the
// device), and the device's changes of mode, each with its time since the
// simulator was made.  Consecutive bytes in one direction and format are merged
// into one entry; entries whose bytes the other side could not read carry a note
// of what it made of them.
//
// Recording stops (with a last note) after kMaxBytes bytes, so that a long run
// cannot eat memory.
//
// Thread safety: none; QuillonSim guards it and hands out copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class EventKind { HostToDevice, DeviceToHost, HostFormat, Lines, Mode, Note };
const char* toString(EventKind kind);

struct TranscriptEntry {
    std::chrono::microseconds at{0};
    EventKind kind = EventKind::Note;
    std::string format;          // line format of the bytes, e.g. "9600 8E1"
    std::vector<uint8_t> bytes;  // HostToDevice, DeviceToHost
    std::string text;            // the other kinds, or a note on the bytes
};

class Transcript {
public:
    static constexpr std::size_t kMaxBytes = 4u << 20;

    void bytes(std::chrono::microseconds at, EventKind kind, const std::string& format,
               const std::vector<uint8_t>& data, std::string note = {});
    void event(std::chrono::microseconds at, EventKind kind, std::string text);
    void clear();
    // A disabled transcript records nothing.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    const std::vector<TranscriptEntry>& entries() const { return entries_; }
    // Every byte of one direction, in order.
    std::vector<uint8_t> allBytes(EventKind kind) const;
    // One line per entry: time in ms, kind, format, hex bytes (and printable text).
    std::string dump() const;

private:
    std::vector<TranscriptEntry> entries_;
    std::size_t recorded_ = 0;
    bool full_ = false;
    bool enabled_ = true;
};

}  // namespace sim
