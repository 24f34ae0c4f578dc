// Fuzzes the TI-TXT reader with arbitrary image bytes: every piece stays within its
// bounds, and the whole-image check agrees with reading line by line.
#include "serial/titxt_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    comkit::TiTxtReader reader(data, size);
    comkit::TiTxtLine line;
    uint64_t chars = 0;
    bool invalid = false;
    while (reader.next(line)) {
        if (line.chars == 0 || line.chars > comkit::kTiTxtPieceChars) std::abort();
        if (line.valueCount > comkit::kTiTxtMaxValues) std::abort();
        if (line.kind == comkit::TiTxtKind::End) std::abort();
        invalid = invalid || line.error != comkit::TiTxtError::None;
        chars += line.chars;
    }
    if (chars > size) std::abort();

    if (!reader.rewind()) std::abort();
    const comkit::TiTxtCheck check = comkit::checkTiTxt(reader);
    // A line the reader calls invalid must make the whole image invalid.
    if (invalid && check.error == comkit::TiTxtError::None) std::abort();
    return 0;
}
