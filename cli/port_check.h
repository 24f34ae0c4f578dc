// The port check before anything is sent: the port is opened once and closed, so
// that a port that cannot be used is named with the reason.
//
// Threading: safe on any thread.
#pragma once

#include <ostream>
#include <string>

namespace cli {

// True when `port` opens; else the reason goes to `err` ("cannot open port COM9: it
// does not exist ...").
bool CheckPort(const std::string& port, std::ostream& err);

}  // namespace cli
