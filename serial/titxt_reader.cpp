// The TI-TXT line reader and the whole-image check (see titxt_reader.h).
#include "serial/titxt_reader.h"

#include "platform/file_read.h"

namespace comkit {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "@" followed by optional blanks, hex digits, then only blanks and the line end.
void parseAddress(const char* piece, std::size_t length, TiTxtLine& line) {
    std::size_t i = 1;
    while (i < length && isBlank(piece[i])) ++i;
    const std::size_t digitsFrom = i;
    uint64_t value = 0;
    for (; i < length && hexDigit(piece[i]) >= 0; ++i) {
        value = (value << 4) | static_cast<uint64_t>(hexDigit(piece[i]));
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;  // saturate; far out of range anyway
    }
    const bool hasDigits = i > digitsFrom;
    while (i < length && (isBlank(piece[i]) || isLineEnd(piece[i]))) ++i;
    line.address = static_cast<uint32_t>(value);
    if (!hasDigits || i != length) line.error = TiTxtError::BadAddress;
}

// Fields of three characters from offset 0 up to the last non-blank character.
void parseData(const char* piece, std::size_t length, TiTxtLine& line) {
    std::size_t end = length;
    while (end > 0 && (isBlank(piece[end - 1]) || isLineEnd(piece[end - 1]))) --end;
    for (std::size_t at = 0; at < end; at += 3) {
        const std::size_t fieldEnd = at + 3 < end ? at + 3 : end;
        std::size_t i = at;
        while (i < fieldEnd && isBlank(piece[i])) ++i;
        unsigned value = 0;
        const std::size_t digitsFrom = i;
        for (; i < fieldEnd && hexDigit(piece[i]) >= 0; ++i) value = (value << 4) | hexDigit(piece[i]);
        const bool hasDigits = i > digitsFrom;
        while (i < fieldEnd && isBlank(piece[i])) ++i;
        // A value must end at a blank or at the end of the line, never run on into the
        // next field (that is a misaligned line, not a list of bytes).
        const bool runsOn = fieldEnd < end && hexDigit(piece[fieldEnd - 1]) >= 0 &&
                            hexDigit(piece[fieldEnd]) >= 0;
        if (!hasDigits || i != fieldEnd || runsOn || line.valueCount == kTiTxtMaxValues) {
            line.error = TiTxtError::BadData;
            return;
        }
        line.values[line.valueCount++] = static_cast<uint8_t>(value & 0xFF);
    }
}

}  // namespace

void parseTiTxtPiece(const char* piece, std::size_t length, TiTxtLine& line) {
    line.error = TiTxtError::None;
    line.chars = static_cast<uint32_t>(length);
    line.address = 0;
    line.valueCount = 0;
    if (length == 0 || piece[0] == 'q') {
        line.kind = TiTxtKind::End;
    } else if (piece[0] == '@') {
        line.kind = TiTxtKind::Address;
        parseAddress(piece, length, line);
    } else {
        line.kind = TiTxtKind::Data;
        parseData(piece, length, line);
    }
}

int TiTxtReader::get() {
    if (file_) return std::fgetc(file_);
    if (pos_ >= size_) return EOF;
    return data_[pos_++];
}

void TiTxtReader::unget(int c) {
    if (file_) {
        std::ungetc(c, file_);
    } else {
        --pos_;
    }
}

bool TiTxtReader::next(TiTxtLine& line) {
    char piece[kTiTxtPieceChars];
    std::size_t length = 0;
    while (length < kTiTxtPieceChars) {
        const int c = get();
        if (c == EOF) break;
        piece[length++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            // CR LF is one line end; a CR alone ends the line too.
            if (length < kTiTxtPieceChars) {
                const int after = get();
                if (after == '\n') {
                    piece[length++] = '\n';
                } else if (after != EOF) {
                    unget(after);
                }
            }
            break;
        }
    }
    if (length == 0) {
        line = TiTxtLine{};
        if (file_ && std::ferror(file_)) line.error = TiTxtError::ReadFailed;
        return false;
    }
    ++pieces_;
    parseTiTxtPiece(piece, length, line);
    return line.kind != TiTxtKind::End;
}

bool TiTxtReader::rewind() {
    pieces_ = 0;
    if (!file_) {
        pos_ = 0;
        return true;
    }
    std::clearerr(file_);
    return std::fseek(file_, 0, SEEK_SET) == 0;
}

TiTxtCheck checkTiTxt(TiTxtReader& reader) {
    TiTxtCheck check;
    TiTxtLine line;
    uint32_t cursor = 0;  // address of the next data byte
    uint32_t bytes = 0;
    for (;;) {
        const bool more = reader.next(line);
        if (line.error == TiTxtError::None && line.kind == TiTxtKind::Address &&
            line.address > kTiTxtTopAddress) {
            line.error = TiTxtError::OutOfRange;
        }
        if (line.error == TiTxtError::None && line.kind == TiTxtKind::Data &&
            line.valueCount > 0 && cursor + line.valueCount - 1 > kTiTxtTopAddress) {
            line.error = TiTxtError::OutOfRange;
        }
        if (line.error != TiTxtError::None) {
            check.error = line.error;
            check.piece = reader.pieceNumber();
            return check;
        }
        if (!more) break;
        if (line.kind == TiTxtKind::Address) {
            cursor = line.address;
        } else {
            cursor += line.valueCount;
            bytes += line.valueCount;
        }
    }
    check.dataBytes = bytes;
    return check;
}

TiTxtCheck checkTiTxtFile(const char* path) {
    TiTxtCheck check;
    const platform::FileReadResult file =
        platform::readRegularFile(path ? path : "", kTiTxtFileLimit);
    if (!file.ok()) {
        check.error = TiTxtError::OpenFailed;
        return check;
    }
    TiTxtReader reader(reinterpret_cast<const uint8_t*>(file.content.data()), file.content.size());
    return checkTiTxt(reader);
}

}  // namespace comkit
