// What a command-line program needs of its console: whether standard output is a
// terminal, the terminal's size, output made ready for UTF-8 text and a redrawn
// progress line, unbuffered writes to standard error (from any thread, also while
// the program ends itself), the host's name and calendar time in UTC.
//
// Threading: every function may be called from any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ConsoleSize {
    int columns = 0;
    int rows = 0;
};

// Makes the program's output ready, once, before anything is written: a closed
// standard output (`| head`) makes writes fail instead of ending the program, and a
// Windows console shows UTF-8 text as such.
void prepareConsoleOutput();

// The program's arguments after its name, as UTF-8 text.  On Windows `argv` is in the
// ANSI code page, which cannot hold every file name: the arguments are read again
// from the UTF-16 command line.
std::vector<std::string> programArguments(int argc, char** argv);

// Whether standard output is a terminal (a console window on Windows).
bool standardOutputIsTerminal();
// The size of the terminal behind standard output, or nullopt when it is not one or
// its size is not known.
std::optional<ConsoleSize> standardOutputSize();
// Whether the terminal behind standard output moves the cursor on ANSI escapes
// (ESC [ n A, ESC [ K).  A Windows console is asked to and may refuse; a program
// then draws without them.
bool standardOutputUnderstandsEscapes();

// Writes `text` to standard error at once, bypassing the streams' buffers and locks.
void writeStandardError(std::string_view text) noexcept;

// This machine's name, or "" when it cannot be told.
std::string hostName();
// `when` as calendar time in UTC.
std::tm utcCalendarTime(std::time_t when);

}  // namespace platform
