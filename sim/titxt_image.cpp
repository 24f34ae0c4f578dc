// TI-TXT images: building, a strict parser, and the demo images.
#include "sim/titxt_image.h"

#include <cctype>
#include <cstdio>

namespace sim {

namespace {

std::vector<uint8_t> sequence(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;  // a plain LCG: fixed, portable output
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

bool parseHex(std::string_view s, uint32_t& value) {
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char c : s) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

}  // namespace

std::string buildTiTxt(const std::vector<ImageBlock>& blocks, const TiTxtStyle& style) {
    std::string out;
    char buf[8];
    const unsigned perLine = style.valuesPerLine ? style.valuesPerLine : 16;
    for (const auto& block : blocks) {
        std::snprintf(buf, sizeof buf, "@%04X", static_cast<unsigned>(block.address));
        out += buf;
        out += style.lineEnd;
        for (std::size_t i = 0; i < block.bytes.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(block.bytes[i]));
            out += buf;
            const bool lineFull = (i + 1) % perLine == 0 || i + 1 == block.bytes.size();
            out += lineFull ? style.lineEnd : " ";
        }
    }
    out += "q";
    out += style.lineEnd;
    return out;
}

std::optional<std::vector<ImageBlock>> parseTiTxt(std::string_view text) {
    std::vector<ImageBlock> blocks;
    uint32_t next = 0;  // address of the next data byte
    bool open = false;  // a data line would continue the last block
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        if (line.empty()) continue;
        if (line[0] == 'q') return blocks;
        if (line[0] == '@') {
            uint32_t a = 0;
            if (!parseHex(line.substr(1), a) || a > 0xFFFF) return std::nullopt;
            next = a;
            open = false;
            continue;
        }
        if (!open) {
            blocks.push_back({static_cast<uint16_t>(next), {}});
            open = true;
        }
        std::size_t i = 0;
        while (i < line.size()) {
            if (line[i] == ' ' || line[i] == '\t') { ++i; continue; }
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
            uint32_t v = 0;
            if (j - i != 2 || !parseHex(line.substr(i, 2), v) || next > 0xFFFF) return std::nullopt;
            blocks.back().bytes.push_back(static_cast<uint8_t>(v));
            ++next;
            i = j;
        }
    }
    return blocks;
}

std::vector<ImageBlock> patternImage(uint16_t start, std::size_t size, uint32_t seed) {
    if (start + size > 0xFFE0u) size = start < 0xFFE0u ? 0xFFE0u - start : 0;
    return {{start, sequence(size, seed)},
            {0xFFFE, {static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(start >> 8)}}};
}

std::vector<ImageBlock> demoImage(DemoModel model) {
    // Code, a table of constants further up, and the reset vector: about 16 KiB, so
    // that quillon-upgrade paced at the real line rate (programming, then the verify
    // pass) takes about a minute, as with a real interface.  16040 is not a multiple
    // of 16, so the last code line is a short one, as in real images.
    if (model == DemoModel::Forte)
        return {{0x8000, sequence(16040, 0xF0)}, {0xF800, sequence(512, 0xF1)}, {0xFFFE, {0x00, 0x80}}};
    return {{0x8400, sequence(14600, 0x70)}, {0xF600, sequence(768, 0x71)}, {0xFFFE, {0x00, 0x84}}};
}

}  // namespace sim
