// Reading TI-TXT firmware images line by line, and checking a whole image before
// anything is sent to a device.
//
// An image is read as bytes, in pieces of at most 126 characters up to and including
// the line end (CR LF, LF, or CR alone); a longer line is handled as several lines,
// cut before a value rather than inside one.
// By its first character a piece is:
//   q     the end of the image (so is the end of the file);
//   @     an address line: a hexadecimal address for the data lines that follow;
//   other a data line: byte values of exactly two hex digits, separated by blanks
//         (spaces or tabs; runs of them are fine, as are blanks before the first
//         value and after the last).
// What else a line holds is refused, each with its own error: a value of one hex
// digit (ShortValue), of three or more ("1E4", or values run together: LongValue),
// a character that is no hex digit (BadData), a line that starts with an upper-case
// Q (the end is a lower-case q: UpperCaseEnd), an address line that is not '@' and
// hex digits (BadAddress), a line longer than a piece that goes on with 'q' or '@'
// (SplitLine: read alone, that piece would end the image or set an address).
//
// The same reader serves the check of a whole image (checkTiTxt / checkTiTxtFile,
// which also refuses addresses above 0xFFFF, the loader's address space, and tells
// where data come before the first address line) and CMySerial1::programTIText, so
// both read a line the same way.
//
// Threading: a reader is used by one thread; checkTiTxtFile may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace comkit {

inline constexpr std::size_t kTiTxtPieceChars = 126;
inline constexpr std::size_t kTiTxtMaxValues = kTiTxtPieceChars / 3;  // 42 per piece
// Image files larger than this are refused unread: a full 64 KiB image in TI-TXT
// takes about 200 KB.
inline constexpr std::size_t kTiTxtFileLimit = 4u << 20;
// The highest address the loader reaches.
inline constexpr uint32_t kTiTxtTopAddress = 0xFFFF;

enum class TiTxtKind : uint8_t { End, Address, Data };

enum class TiTxtError : uint8_t {
    None,
    OpenFailed,   // the file cannot be opened
    ReadFailed,   // the file could not be read to its end
    BadAddress,   // an address line that is not '@' and a hexadecimal number
    BadData,      // a data value with a character that is not a hex digit
    OutOfRange,   // an address, or a data byte's address, above 0xFFFF
    ShortValue,   // a data value of one hex digit
    LongValue,    // a data value of three hex digits or more
    UpperCaseEnd, // a line that starts with 'Q': not the end, and not data
    SplitLine,    // a line longer than a piece goes on with 'q' or '@'
};

// Room for the value a data line is refused for: its first 7 characters, "..." when
// it is longer, and the terminating zero; characters that do not print show as '?'.
inline constexpr std::size_t kTiTxtBadValueChars = 12;

struct TiTxtLine {
    TiTxtKind kind = TiTxtKind::End;
    TiTxtError error = TiTxtError::None;  // any but OpenFailed and OutOfRange
    uint32_t chars = 0;     // characters of the piece, line end included (0 at the end)
    uint32_t address = 0;   // Address lines; saturates at 0xFFFFFFFF
    uint32_t valueCount = 0;
    uint8_t values[kTiTxtMaxValues] = {};
    char badValue[kTiTxtBadValueChars] = {};  // the value of a data line's error
};

// Reads pieces from an open file (not owned) or from bytes in memory (not copied).
class TiTxtReader {
public:
    explicit TiTxtReader(std::FILE* file) : file_(file) {}
    TiTxtReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Reads the next piece into `line`.  Returns false at the end of the image (end of
    // file, a q line, or a read error, reported in line.error).
    bool next(TiTxtLine& line);
    // Starts again at the first byte.  False when the file cannot be rewound.
    bool rewind();
    // Number of the last piece read, from 1.
    uint32_t pieceNumber() const { return pieces_; }
    // Number of the line the last piece belongs to, from 1 (the pieces of a long line
    // share its number).
    uint32_t lineNumber() const { return lines_; }

private:
    int get();
    void unget(int c);
    // Steps back over the last `count` characters read; false when a file cannot.
    bool back(std::size_t count);

    std::FILE* file_ = nullptr;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    uint32_t pieces_ = 0;
    uint32_t lines_ = 0;
    bool lineStarts_ = true;   // the next piece begins a line
    bool endedInCr_ = false;   // the last piece ended with a CR that filled it
};

// Classifies one piece (line end included) and reads its address or values.
void parseTiTxtPiece(const char* piece, std::size_t length, TiTxtLine& line);

struct TiTxtCheck {
    TiTxtError error = TiTxtError::None;
    uint32_t piece = 0;       // the piece where the error was found, from 1
    uint32_t line = 0;        // the line of that piece, from 1
    uint32_t dataBytes = 0;   // data bytes of the image (when no error)
    // The first line with data before any address line (they are written from
    // address 0), or 0.
    uint32_t dataBeforeAddressLine = 0;
    char badValue[kTiTxtBadValueChars] = {};  // as in TiTxtLine
};

// Reads the rest of the image from `reader` and checks every line and address.
TiTxtCheck checkTiTxt(TiTxtReader& reader);
// Checks the image file at `path` without any device: what the wizard asks before it
// erases a device.  The file is read whole first (a FIFO, device or folder is refused
// at once, as OpenFailed).
TiTxtCheck checkTiTxtFile(const char* path);

}  // namespace comkit
