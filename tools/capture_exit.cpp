/*
 * Ends the program on a failure: Fail abandons the outputs, removes the directory MadeDirectory
 * noted, prints one line and exits.
 */
#include "tools/capture_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"

namespace capture {

namespace {

std::string Made;

}  // namespace

void MadeDirectory(const std::string& path) {
    Made = path;
}

void Fail(int status, const std::string& message) {
    os::AbandonAllOutputs();
    if (!Made.empty()) os::RemoveMadeDirectory(Made);
    std::fprintf(stderr, "kulvo-capture: %s\n", message.c_str());
    std::exit(status);
}

void Usage(const std::string& message) {
    Fail(2, message + " (see kulvo-capture --help)");
}

// Reads errno when called, so call it before anything that may change it.
std::string Reason() {
    return std::strerror(errno);
}

}  // namespace capture
