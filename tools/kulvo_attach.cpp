// kulvo-attach: appends a GIF stream to a linked program and writes the offset it begins at into
// the program's picture offset slot, so that the program finds the stream where it looks for
// it. Run by the build after every link (kulvo_attach_picture in cmake/KulvoPicture.cmake). A
// program that already carries a stream gets it replaced, and one whose stream was stripped off
// gets it back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The slot's marker as the loader defines it, followed by the 32-bit offset.
const char MARKER[] = "KULVO-PICTURE-AT";
constexpr size_t MARKER_BYTES = 16;
constexpr int32_t UNPATCHED = 18336;

bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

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
    std::vector<uint8_t> bytes, gif;
    if (!ReadAll(program, &bytes)) return Fail("cannot read " + program);
    if (!ReadAll(picture, &gif)) return Fail("cannot read " + picture);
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
    // Written in place, so the program keeps its permissions.
    const int fd = open(program.c_str(), O_RDWR);
    if (fd < 0) return Fail("cannot open " + program + " for writing");
    const bool written =
        ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
        pwrite(fd, &offset, 4, static_cast<off_t>(slot)) == 4 &&
        pwrite(fd, gif.data(), gif.size(), offset) == static_cast<ssize_t>(gif.size());
    if (close(fd) != 0 || !written) return Fail("cannot write " + program);
    return 0;
}
