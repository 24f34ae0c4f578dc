// The TI-TXT line reader and the whole-image check (see titxt_reader.h).
#include "serial/titxt_reader.h"

#include "platform/system/file_read.h"

#include <cstring>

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

void noteBadValue(const char* value, std::size_t length, TiTxtLine& line) {
    constexpr std::size_t kShown = 7;
    std::size_t n = 0;
    for (; n < length && n < kShown; ++n) {
        const unsigned char c = static_cast<unsigned char>(value[n]);
        line.badValue[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (length > kShown) {
        for (int dot = 0; dot < 3; ++dot) line.badValue[n++] = '.';
    }
    line.badValue[n] = '\0';
}

// Values separated by blanks, up to the last character that is not a blank or a
// line end; each exactly two hex digits.
void parseData(const char* piece, std::size_t length, TiTxtLine& line) {
    std::size_t end = length;
    while (end > 0 && (isBlank(piece[end - 1]) || isLineEnd(piece[end - 1]))) --end;
    std::size_t i = 0;
    while (i < end) {
        if (isBlank(piece[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        bool allHex = true;
        unsigned value = 0;
        for (; j < end && !isBlank(piece[j]); ++j) {
            const int digit = hexDigit(piece[j]);
            allHex = allHex && digit >= 0;
            value = ((value << 4) | static_cast<unsigned>(digit < 0 ? 0 : digit)) & 0xFFu;
        }
        const std::size_t digits = j - i;
        TiTxtError error = TiTxtError::None;
        if (!allHex) {
            error = TiTxtError::BadData;
        } else if (digits == 1) {
            error = TiTxtError::ShortValue;
        } else if (digits > 2) {
            error = TiTxtError::LongValue;
        } else if (line.valueCount == kTiTxtMaxValues) {
            error = TiTxtError::BadData;  // cannot happen within a piece; kept for safety
        }
        if (error != TiTxtError::None) {
            line.error = error;
            line.valueCount = 0;
            noteBadValue(piece + i, digits, line);
            return;
        }
        line.values[line.valueCount++] = static_cast<uint8_t>(value);
        i = j;
    }
}

}  // namespace

void parseTiTxtPiece(const char* piece, std::size_t length, TiTxtLine& line) {
    line.error = TiTxtError::None;
    line.chars = static_cast<uint32_t>(length);
    line.address = 0;
    line.valueCount = 0;
    line.badValue[0] = '\0';
    if (length == 0 || piece[0] == 'q') {
        line.kind = TiTxtKind::End;
    } else if (piece[0] == '@') {
        line.kind = TiTxtKind::Address;
        parseAddress(piece, length, line);
    } else {
        line.kind = TiTxtKind::Data;
        if (piece[0] == 'Q') {
            // Not the end (that is a lower-case q), and not a value either.
            line.error = TiTxtError::UpperCaseEnd;
            noteBadValue(piece, 1, line);
            return;
        }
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

bool TiTxtReader::back(std::size_t count) {
    if (!file_) {
        pos_ -= count;
        return true;
    }
    return std::fseek(file_, -static_cast<long>(count), SEEK_CUR) == 0;
}

bool TiTxtReader::next(TiTxtLine& line) {
    char piece[kTiTxtPieceChars];
    std::size_t length = 0;
    bool lineEnds = false;
    while (length < kTiTxtPieceChars) {
        const int c = get();
        if (c == EOF) break;
        piece[length++] = static_cast<char>(c);
        if (c == '\n') {
            lineEnds = true;
            break;
        }
        if (c == '\r') {
            // CR LF is one line end; a CR alone ends the line too.
            lineEnds = true;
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
    if (!lineEnds && length == kTiTxtPieceChars && piece[0] != '@' && piece[0] != 'q' &&
        piece[0] != 'Q') {
        // A data line longer than a piece: when the cut falls inside a value, the
        // value goes to the next piece whole (from its first hex digit, so that piece
        // is a data line too).
        const int following = get();
        std::size_t carry = 0;
        if (following != EOF && hexDigit(static_cast<char>(following)) >= 0) {
            std::size_t start = length;
            while (start > 0 && hexDigit(piece[start - 1]) >= 0) --start;
            if (start > 0 && start < length && isBlank(piece[start - 1])) carry = length - start;
        }
        if (following != EOF) {
            if (carry > 0 && back(carry + 1)) {
                length -= carry;
            } else {
                unget(following);  // no value cut, or a file that cannot step back
            }
        }
    }
    ++pieces_;
    // The LF of a CR LF split over two pieces belongs to the line the CR ended.
    const bool lfOfSplitCrLf = endedInCr_ && piece[0] == '\n';
    const bool continuesLine = !lineStarts_ && !lfOfSplitCrLf;
    if (lineStarts_ && !lfOfSplitCrLf) ++lines_;
    const char last = piece[length - 1];
    lineStarts_ = isLineEnd(last);
    endedInCr_ = last == '\r' && length == kTiTxtPieceChars;
    parseTiTxtPiece(piece, length, line);
    if (continuesLine && line.kind != TiTxtKind::Data) {
        // A long line that goes on with 'q' or '@' after 126 characters: neither the
        // end of the image nor an address, however a piece alone would read.
        line.kind = TiTxtKind::Data;
        line.error = TiTxtError::SplitLine;
        line.valueCount = 0;
        line.address = 0;
        line.badValue[0] = piece[0];
        line.badValue[1] = '\0';
    }
    return line.kind != TiTxtKind::End;
}

bool TiTxtReader::rewind() {
    pieces_ = 0;
    lines_ = 0;
    lineStarts_ = true;
    endedInCr_ = false;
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
    bool addressed = false;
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
            check.line = reader.lineNumber();
            std::memcpy(check.badValue, line.badValue, sizeof check.badValue);
            check.dataBeforeAddressLine = 0;
            return check;
        }
        if (!more) break;
        if (line.kind == TiTxtKind::Address) {
            cursor = line.address;
            addressed = true;
        } else {
            if (!addressed && line.valueCount > 0 && check.dataBeforeAddressLine == 0) {
                check.dataBeforeAddressLine = reader.lineNumber();
            }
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
