// kulvo-attach: appends a GIF stream to a linked program and writes the offset it begins at into
// the program's picture offset slot, so that the program finds the stream where it looks for
// it. Run by the build after every link (kulvo_attach_picture in cmake/KulvoPicture.cmake). A
// program that already carries a stream gets it replaced, and one whose stream was stripped off
// gets it back. The new program file is written beside the old one and renamed over it when
// whole (platform/os/os.h): a failed write leaves the program as it was.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace {

// The slot's marker as the loader defines it, followed by the 32-bit offset.
const char MARKER[] = "KULVO-PICTURE-AT";
constexpr size_t MARKER_BYTES = 16;
constexpr int32_t UNPATCHED = 18336;
// The loader decodes at most 64,000 pixels; a stream of this size is far beyond any it can
// use, and the bound keeps a device or a runaway file from filling the memory.
constexpr size_t PICTURE_BYTES_LIMIT = size_t{16} << 20;
// The slot holds a 32-bit offset: a program file cannot be longer than that reaches.
constexpr size_t PROGRAM_BYTES_LIMIT = INT32_MAX;

int Fail(const std::string& message) {
    std::fprintf(stderr, "kulvo-attach: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --optional: a program without a slot (one that never loads the picture) is left as it is.
    const bool optional = argc == 4 && std::strcmp(argv[1], "--optional") == 0;
    if (argc != 3 && !optional) {
        std::fprintf(stderr,
                     "usage: kulvo-attach [--optional] PROGRAM PICTURE.gif\n"
                     "Appends the picture to the program and sets the program's picture offset.\n");
        return 2;
    }
    const std::string program = argv[optional ? 2 : 1], picture = argv[optional ? 3 : 2];
    os::RemoveOutputsOnSignal();
    os::EndOnOutOfMemory("kulvo-attach", 1);
    std::vector<uint8_t> bytes, gif;
    os::Permissions programStatus, pictureStatus;
    std::string why;
    if (!os::ReadRegularFile(program, PROGRAM_BYTES_LIMIT, "the 2 GiB a picture offset reaches",
                             &bytes, &programStatus, &why) ||
        !os::ReadRegularFile(picture, PICTURE_BYTES_LIMIT,
                             "16 MiB, far more than any picture stream", &gif, &pictureStatus,
                             &why)) {
        return Fail(why);
    }
    if (gif.size() < 14 || std::memcmp(gif.data(), "GIF", 3) != 0 || gif.back() != ';') {
        return Fail(picture + " is not a GIF stream ending in its trailer");
    }
    size_t slot = 0;
    int found = 0;
    for (size_t at = 0; at + MARKER_BYTES + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, MARKER, MARKER_BYTES) == 0) {
            slot = at + MARKER_BYTES;
            ++found;
        }
    }
    if (found == 0 && optional) return 0;
    if (found != 1) {
        return Fail(program + (found == 0 ? " has no picture offset slot"
                                          : " has more than one picture offset slot"));
    }
    int32_t current;
    std::memcpy(&current, bytes.data() + slot, 4);
    // A stream attached before: cut it off again. A stream that is no longer there was cut off
    // with the file's tail (strip does that, with the symbol table): the file ends before the
    // offset, and the stream goes on at its new end.
    if (current != UNPATCHED) {
        if (current <= int64_t(slot)) {
            return Fail(program + ": the picture offset slot holds a stray value");
        }
        if (static_cast<size_t>(current) < bytes.size()) {
            if (bytes.size() - static_cast<size_t>(current) < 6 ||
                std::memcmp(bytes.data() + current, "GIF8", 4) != 0) {
                return Fail(program + ": the picture offset slot points at no GIF stream");
            }
            bytes.resize(static_cast<size_t>(current));
        }
    }
    if (bytes.size() > INT32_MAX - gif.size()) return Fail(program + " is too large");
    const int32_t offset = static_cast<int32_t>(bytes.size());
    // The host is little-endian, as DOS is: the offset goes in as it stands in memory.
    std::memcpy(bytes.data() + slot, &offset, 4);
    bytes.insert(bytes.end(), gif.begin(), gif.end());
    // The new program file is written beside the old one and takes its place only when whole,
    // with the old one's permissions (and its owner, where the tool may set that).
    // It takes the place of the file itself, not of a link to it, as writing into the file did.
    os::OutputFile out;
    if (!os::BeginOutput(program, &out, &why)) return Fail(why);
    if (!os::SetPermissions(out.fd, programStatus) ||
        !os::WriteOutput(out.fd, bytes.data(), bytes.size())) {
        const int error = errno;
        os::AbandonOutput(&out);
        return Fail("cannot write " + program + ": " + std::strerror(error));
    }
    if (!os::CommitOutput(&out, true, &why)) return Fail(why);
    return 0;
}
