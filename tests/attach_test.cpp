// kulvo-attach on small program files: a picture offset slot in some bytes, the stream after
// them. The tool must attach a stream, replace one attached before, give a stripped program
// (its stream cut off with the file's tail) its stream back, and refuse a slot that points at
// something else, leaving the file as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t UNPATCHED = 18336;
constexpr size_t SLOT_AT = 40;  // where the offset goes: after 24 bytes and the marker

// The marker is put together at run time, so that this program carries no slot of its own
// (the build attaches the title picture to every test program that has one).
std::string Marker() {
    static volatile char last = 'T';
    std::string marker = "KULVO-PICTURE-A?";
    marker[15] = last;
    return marker;
}

Bytes Program(size_t size, int32_t slot) {
    Bytes b(size, 0x90);
    const std::string marker = Marker();
    std::memcpy(b.data() + SLOT_AT - marker.size(), marker.data(), marker.size());
    std::memcpy(b.data() + SLOT_AT, &slot, 4);
    return b;
}

Bytes Stream(uint8_t fill) {
    Bytes g(19, fill);
    std::memcpy(g.data(), "GIF87a", 6);
    g.back() = ';';
    return g;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int32_t SlotOf(const Bytes& b) {
    int32_t v;
    std::memcpy(&v, b.data() + SLOT_AT, 4);
    return v;
}

Bytes WithSlot(Bytes b, int32_t slot) {
    std::memcpy(b.data() + SLOT_AT, &slot, 4);
    return b;
}

void Write(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Attach(const std::string& program, const std::string& picture) {
    const std::string command =
        std::string(KULVO_ATTACH) + " '" + program + "' '" + picture + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Case {
    const char* name;
    Bytes before;
    int code;
    Bytes after;  // empty: the file is left as it was
};

TEST(Attach, AttachesReplacesRestoresAndRefuses) {
    const Bytes plain = Program(100, UNPATCHED);
    const Bytes old = Stream('o'), fresh = Stream('n');
    const Bytes attached = Join(WithSlot(plain, 100), fresh);
    const Case cases[] = {
        {"first attach", plain, 0, attached},
        {"again: the same file", attached, 0, attached},
        {"an older stream replaced", Join(WithSlot(plain, 100), old), 0, attached},
        // strip keeps the slot's old value and cuts the file shorter than it.
        {"stripped", WithSlot(Program(80, 0), 100), 0, Join(WithSlot(Program(80, 0), 80), fresh)},
        {"stripped to the offset", WithSlot(plain, 100), 0, attached},
        {"slot points at no stream", Join(WithSlot(plain, 60), old), 1, {}},
        {"slot points before itself", Join(WithSlot(plain, 8), old), 1, {}},
        {"slot points at the slot", Join(WithSlot(plain, int32_t(SLOT_AT)), old), 1, {}},
    };
    const std::string dir = testing::TempDir();
    const std::string program = dir + "attach_program", picture = dir + "attach_picture.gif";
    Write(picture, fresh);
    for (const Case& c : cases) {
        Write(program, c.before);
        EXPECT_EQ(c.code, Attach(program, picture)) << c.name;
        const Bytes got = Read(program);
        EXPECT_EQ(c.after.empty() ? c.before : c.after, got) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(int32_t(got.size() - fresh.size()), SlotOf(got)) << c.name;
        }
    }
}

}  // namespace
