// A helper program on Windows: not made. Nothing of the Windows build talks to one (recording
// the window, the one user, needs FFmpeg's libraries, which the Windows build has not), so a
// start fails and says so.
#include "platform/os/os.h"

namespace os {

bool StartHelper(const std::string&, const std::vector<std::string>&, Helper*, std::string* why) {
    *why = "no helper programs on Windows";
    return false;
}

bool SendToHelper(const Helper&, const void*, size_t) {
    return false;
}

std::string ReadHelperLine(const Helper&) {
    return "";
}

void EndSending(const Helper&) {}

void EndHelper(Helper* helper) {
    helper->connection = -1;
    helper->id = -1;
}

}  // namespace os
