// The program's version, the project's version number as CMake knows it.
#pragma once

namespace cli {

// "0.1.0": the same text for --version and the run log's "version" field.
const char* ProgramVersion();

}  // namespace cli
