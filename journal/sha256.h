// SHA-256 (FIPS 180-4) of a byte string, for the run log's and the run journal's
// record of the image a run programmed.
//
// Threading: a pure function, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace journal {

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace journal
