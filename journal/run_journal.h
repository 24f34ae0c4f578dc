// The run journal: what a run that erases an interface must not lose, kept on disk
// before the erase, so that a program killed, a machine without power or a window
// closed after a failure still leaves the interface's serial number behind.
//
// JSON Lines, one record per step of a run (erasing, erased, programmed, verified,
// serial-written, ended), each a whole snapshot of the run (time, program version,
// port and pinned target, model, serial number, image and its SHA-256, state; the
// ending adds its status and whether the interface was erased).  Each record is one
// write at the file's end, flushed to the disk (platform/system/durable_file.h), under a
// lock shared with the other appenders; a record that a crash cut short is passed
// over when read.  When the file passes its size limit it is rewritten, under the
// lock held alone, keeping the runs that are still open and the most recent ones
// (within half the limit).
// The fields are documented in docs/cli.md.
//
// Threading: a RunJournal may be used from several threads, and the file from
// several processes, at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// The version of the programs, as the journal names it.
const char* ProgramVersion();

struct Record {
    std::string run;          // the run's own name, the same in each of its records
    std::string time;         // local time with its offset: 2026-12-15T10:31:05+01:00
    std::string state;        // erasing, erased, programmed, verified, serial-written, ended
    std::string version;      // of the program that wrote it
    std::string port;         // as the technician chose it
    std::string target;       // what the run opens (the pinned target, else the port)
    std::string model;        // as the interface answered; "" in recovery
    std::string serial;       // the number that the interface must get back
    std::string image;
    std::string imageSha256;  // of the bytes the run programs
    std::string status;       // ended: how (succeeded, interrupted, verify-failed, ...)
    bool erased = false;      // ended: whether the interface was left erased or written
};

// The record as one JSON object (no line end), and back; nothing for a line that is
// not a whole record (a line a crash cut short, another program's text).
std::string RecordLine(const Record& record);
std::optional<Record> ParseRecordLine(std::string_view line);

// A run that began an erase and never ended, or ended with the interface erased,
// and that no later successful run on the same interface (the same serial number
// or the same target) has closed.
struct OpenRun {
    Record began;  // its first record: when it began the erase
    Record last;   // its latest record: how far it came
};

// The open runs of a journal's text, oldest first.
std::vector<OpenRun> FindOpenRuns(std::string_view text);

class RunJournal {
public:
    static constexpr std::size_t kDefaultSizeLimit = 1024 * 1024;
    // Runs kept beside the open ones when the file is rewritten: the latest ones, at
    // most this many and at most half the size limit.
    static constexpr std::size_t kRecentRunsKept = 200;

    explicit RunJournal(std::string path, std::size_t sizeLimit = kDefaultSizeLimit);

    // Where the user's journal is: $QUILLON_JOURNAL when set, else
    // <the user's state folder>/quillon-upgrade/journal (platform::userStateFolder).
    static std::string DefaultPath();

    const std::string& path() const { return path_; }

    // Appends `record` as one line, flushed to the disk, creating the folder and the
    // file when missing; then rewrites the file when it passed the size limit.
    // False, with `reason`, when the record was not made durable.
    bool Append(const Record& record, std::string& reason) const;

    // The open runs, oldest first; none when there is no journal yet.  `problem`
    // says why an existing journal could not be read.
    std::vector<OpenRun> OpenRuns(std::string* problem = nullptr) const;
    // The latest open run on `port` (the name as chosen, or its target).
    std::optional<OpenRun> LatestOpenRunOn(const std::string& port, const std::string& target = {}) const;

private:
    void RewriteIfLarge() const;

    std::string path_;
    std::size_t sizeLimit_;
};

// Where a recovery's serial number comes from: "serial number QVF0012345 from the
// interrupted run of 2026-12-15 10:31 on COM7".
std::string SerialSource(const OpenRun& run);

// A new run's name, unique across processes: time, process and a counter.
std::string NewRunId();
// Now as a record's time.
std::string LocalTimeNow();
// A record's time for people: "2026-12-15 10:31".
std::string ShownTime(const std::string& time);

}  // namespace journal
