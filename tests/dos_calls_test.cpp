// The host's DOS services: only regular files open, and a handle that is not open is a host
// failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/files_fixture.h"
#include "tests/vpc_fixture.h"

namespace {

// ---- DOS files ----------------------------------------------------------------------------

class DosFiles : public InTempDir {
  protected:
    DosFiles() : InTempDir("kulvo-dos") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
        host::Reset({});
    }
};

// Only regular files open, as on DOS; a FIFO without a writer must not hold the open up (the
// alarm ends the test program if it does).
TEST_F(DosFiles, OnlyRegularFilesOpen) {
    const std::string file = dir + "/PIC.GIF";
    const std::string fifo = dir + "/FIFO.GIF";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("GIF87a", f);
    std::fclose(f);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), (dir + "/LINK.GIF").c_str()), 0);
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {file, true},
        {dir + "/LINK.GIF", true},
        {dir, false},
        {fifo, false},
        {"/dev/null", false},
        {"/dev/zero", false},
        {dir + "/NONE.GIF", false},
    };
    alarm(10);
    for (const auto& c : cases) {
        DosFile handle{-1};
        EXPECT_EQ(OpenFile(c.path.c_str(), &handle), c.opens) << c.path;
        if (!c.opens) continue;
        char bytes[6];
        EXPECT_EQ(ReadFile(handle, bytes, 6), 6u);
        EXPECT_EQ(std::string(bytes, 6), "GIF87a");
        CloseFile(handle);
    }
    alarm(0);
}

TEST_F(DosFiles, AHandleThatIsNotOpenIsAHostFailure) {
    for (int32_t handle : {-1, 3, 16, 100000}) {
        EXPECT_EXIT(SeekFile(DosFile{handle}, 0), ::testing::ExitedWithCode(70), "not open")
            << handle;
    }
}

}  // namespace
