// How kulvo-capture gives up: one line on standard error and a status, leaving nothing
// unfinished behind.
#pragma once

#include <string>

namespace capture {

// The --out directory this run made, removed by Fail while no frame went into it.
void MadeDirectory(const std::string& path);

// Every way out but success goes through here: nothing unfinished is left behind, nor the
// --out directory this run made when no frame went into it.
[[noreturn]] void Fail(int status, const std::string& message);
// A wrong command line: status 2, pointing at --help.
[[noreturn]] void Usage(const std::string& message);

// The system's reason for the last failure (errno), in words.
std::string Reason();

}  // namespace capture
