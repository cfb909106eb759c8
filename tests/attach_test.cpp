// kulvo-attach on small program files: a picture offset slot in some bytes, the stream after
// them. The tool must attach a stream, replace one attached before, give a stripped program
// (its stream cut off with the file's tail) its stream back, and refuse a slot that points at
// something else, leaving the file as it was. A write that fails part-way leaves the program as
// it was too, and a picture that is not a regular file, or far too large, is refused unread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files_fixture.h"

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

// Runs the tool with a file size limit (0: none). It is ended by SIGALRM after ten seconds,
// so that a tool that waits forever fails the test instead of holding it up, and kept to 1 GiB
// of address space, so that one that reads without end fails quickly.
Ran AttachLimited(const std::string& program, const std::string& picture, uint64_t fileSize) {
    const uint64_t space = SANITIZED ? 0 : uint64_t{1} << 30;
    return RunShell("exec '" + std::string(KULVO_ATTACH) + "' '" + program + "' '" + picture + "'",
                    {fileSize, space, 10});
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class AttachFiles : public InTempDir {
  protected:
    AttachFiles() : InTempDir("kulvo-attach") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
        program = dir + "/program";
        picture = dir + "/picture.gif";
    }

    std::string program, picture;
};

// A write that fails part-way (here a file size limit just below the new program's size, as a
// full disk would) leaves the program byte for byte as it was, with its permissions, and no
// other file beside it; the tool says so in one line.
TEST_F(AttachFiles, AFailedWriteLeavesTheProgramAsItWas) {
    const Bytes plain = Program(100000, UNPATCHED);
    const Bytes fresh = Stream('n');
    Write(picture, fresh);
    const struct {
        const char* name;
        Bytes before;
    } cases[] = {
        {"first attach", plain},
        {"an older stream replaced", Join(WithSlot(plain, 100000), Stream('o'))},
    };
    for (const auto& c : cases) {
        Write(program, c.before);
        ASSERT_EQ(0, chmod(program.c_str(), 0751));
        const rlim_t newSize = plain.size() + fresh.size();
        const Ran r = AttachLimited(program, picture, newSize - 1);
        const std::vector<std::string> lines = Lines(r.errors);
        EXPECT_EQ(1, r.status) << c.name;
        EXPECT_EQ(1u, lines.size()) << c.name;
        if (!lines.empty()) {
            EXPECT_EQ(0u, lines[0].find("kulvo-attach: cannot write ")) << lines[0];
        }
        EXPECT_EQ(c.before, Read(program)) << c.name;
        EXPECT_EQ(mode_t{0751}, ModeOf(program)) << c.name;
        EXPECT_EQ((std::vector<std::string>{"picture.gif", "program"}), Listing(dir)) << c.name;

        // With room enough the same file is written, and keeps its permissions.
        const Ran done = AttachLimited(program, picture, newSize);
        EXPECT_EQ(0, done.status) << c.name;
        EXPECT_EQ(Join(WithSlot(plain, int32_t(plain.size())), fresh), Read(program)) << c.name;
        EXPECT_EQ(mode_t{0751}, ModeOf(program)) << c.name;
        EXPECT_EQ((std::vector<std::string>{"picture.gif", "program"}), Listing(dir)) << c.name;
    }
}

// A device, a FIFO or a directory is refused before it is read from, and so is a picture far
// larger than any stream the loader can use, each in one line, and the program is left as it
// was. A picture of just the largest size taken is attached.
TEST_F(AttachFiles, RefusesWhatIsNotAPictureFile) {
    constexpr off_t LIMIT = off_t{16} << 20;
    const Bytes plain = Program(100, UNPATCHED);
    const std::string fifo = dir + "/fifo", huge = dir + "/huge.gif", largest = dir + "/16MiB.gif";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Sparse files: a GIF header, and the trailer as the last byte.
    for (const auto& [path, size] : {std::pair{huge, LIMIT + 1}, std::pair{largest, LIMIT}}) {
        Write(path, Stream('h'));
        ASSERT_EQ(0, truncate(path.c_str(), size - 1));
        std::ofstream(path, std::ios::binary | std::ios::app) << ';';
    }
    const struct {
        std::string program, picture;
        int code;
        std::string says;
    } cases[] = {
        {program, "/dev/zero", 1, "kulvo-attach: /dev/zero is not a regular file"},
        {program, fifo, 1, "kulvo-attach: " + fifo + " is not a regular file"},
        {program, dir, 1, "kulvo-attach: " + dir + " is not a regular file"},
        {program, huge, 1, "kulvo-attach: " + huge + " is larger than 16 MiB"},
        {"/dev/zero", huge, 1, "kulvo-attach: /dev/zero is not a regular file"},
        {fifo, largest, 1, "kulvo-attach: " + fifo + " is not a regular file"},
        {program, largest, 0, ""},
    };
    for (const auto& c : cases) {
        Write(program, plain);
        const Ran r = AttachLimited(c.program, c.picture, 0);
        const std::vector<std::string> lines = Lines(r.errors);
        EXPECT_EQ(c.code, r.status) << c.program << " " << c.picture;
        if (c.code != 0) {
            EXPECT_EQ(1u, lines.size()) << c.program << " " << c.picture;
            if (!lines.empty()) {
                EXPECT_EQ(0u, lines[0].find(c.says)) << lines[0];
            }
            EXPECT_EQ(plain, Read(program)) << c.picture;
        } else {
            EXPECT_EQ(plain.size() + size_t{LIMIT}, Read(program).size());
        }
    }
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
