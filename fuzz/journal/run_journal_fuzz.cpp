// Feeds arbitrary text as a run journal: finding the open runs never fails, and a
// record read back, written and read again is stable (the writer's escapes and the
// reader's agree; bytes that are not UTF-8 become U+FFFD once and stay so).
#include "journal/run_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool Same(const journal::Record& a, const journal::Record& b) {
    return a.run == b.run && a.time == b.time && a.state == b.state && a.version == b.version &&
           a.port == b.port && a.target == b.target && a.model == b.model && a.serial == b.serial &&
           a.image == b.image && a.imageSha256 == b.imageSha256 && a.status == b.status && a.erased == b.erased;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const journal::OpenRun& run : journal::FindOpenRuns(text)) {
        if (run.began.state != "erasing") std::abort();
    }
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        if (const auto first = journal::ParseRecordLine(text.substr(from, end - from))) {
            const auto second = journal::ParseRecordLine(journal::RecordLine(*first));
            if (!second) std::abort();
            const auto third = journal::ParseRecordLine(journal::RecordLine(*second));
            if (!third || !Same(*second, *third)) std::abort();
        }
        from = end + 1;
    }
    return 0;
}
