// Recording and printing the exchange with a simulated interface.
#include "sim/transcript.h"

#include <cstdio>

namespace sim {

const char* toString(EventKind kind) {
    switch (kind) {
    case EventKind::HostToDevice: return "host>dev";
    case EventKind::DeviceToHost: return "dev>host";
    case EventKind::HostFormat: return "format";
    case EventKind::Lines: return "lines";
    case EventKind::Mode: return "mode";
    case EventKind::Note: return "note";
    }
    return "?";
}

void Transcript::bytes(std::chrono::microseconds at, EventKind kind, const std::string& format,
                       const std::vector<uint8_t>& data, std::string note) {
    if (!enabled_ || full_ || data.empty()) return;
    if (recorded_ + data.size() > kMaxBytes) {
        full_ = true;
        entries_.push_back({at, EventKind::Note, {}, {}, "transcript full: recording stopped"});
        return;
    }
    recorded_ += data.size();
    if (note.empty() && !entries_.empty()) {
        TranscriptEntry& last = entries_.back();
        if (last.kind == kind && last.format == format && last.text.empty()) {
            last.bytes.insert(last.bytes.end(), data.begin(), data.end());
            return;
        }
    }
    entries_.push_back({at, kind, format, data, std::move(note)});
}

void Transcript::event(std::chrono::microseconds at, EventKind kind, std::string text) {
    if (!enabled_ || full_) return;
    entries_.push_back({at, kind, {}, {}, std::move(text)});
}

void Transcript::clear() {
    entries_.clear();
    recorded_ = 0;
    full_ = false;
}

std::vector<uint8_t> Transcript::allBytes(EventKind kind) const {
    std::vector<uint8_t> out;
    for (const auto& e : entries_)
        if (e.kind == kind) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

std::string Transcript::dump() const {
    std::string out;
    char buf[64];
    for (const auto& e : entries_) {
        std::snprintf(buf, sizeof buf, "%10.3f ms  %-8s ", static_cast<double>(e.at.count()) / 1000.0,
                      toString(e.kind));
        out += buf;
        if (!e.format.empty()) out += e.format + "  ";
        if (!e.bytes.empty()) {
            std::string printable;
            for (uint8_t b : e.bytes) {
                std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned>(b));
                out += buf;
                printable.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
            }
            out += " |" + printable + "|";
            if (!e.text.empty()) out += "  ";
        }
        out += e.text;
        out += '\n';
    }
    return out;
}

}  // namespace sim
