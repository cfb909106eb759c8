// The run-time library on the virtual PC: the heap, the exit procedure, and the run-time error
// report, also when the host runs out of memory or standard output refuses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/vpc_fixture.h"

namespace {

TEST(Heap, RefusesBlocksBeyondItsLimit) {
    host::Options options;
    options.heapLimit = 100000;
    host::Reset(options);
    void* a = AllocateBlock(64016);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(AllocateBlock(64000), nullptr);
    ReleaseBlock(a, 64016);
    EXPECT_NE(AllocateBlock(64000), nullptr);
    EXPECT_EQ(host::HeapInUse(), 64000u);
}

TEST(Heap, ATableOfBlocksThatFillsUpIsAHeapThatCannotSupply) {
    host::Options options;
    options.heapLimit = 600u * 1024u;
    host::Reset(options);
    std::vector<void*> taken;
    for (void* block; (block = AllocateBlock(1)) != nullptr;) taken.push_back(block);
    ASSERT_FALSE(taken.empty());
    EXPECT_LT(host::HeapInUse(), options.heapLimit);  // refused by the table, not the limit
    // A block given back makes room for the next one; any order of release is fine.
    ReleaseBlock(taken.front(), 1);
    EXPECT_NE(AllocateBlock(1), nullptr);
    for (size_t k = taken.size(); k-- > 1;) ReleaseBlock(taken[k], 1);
    EXPECT_EQ(host::HeapInUse(), 1u);
}

TEST(Process, HostOutOfMemoryIsRunTimeError203) {
    host::Reset({});
    static int calls = 0;
    calls = 0;
    ::testing::internal::CaptureStdout();
    const int code = host::Run([] {
        SetExitProcedure([] { ++calls; });
        throw std::bad_alloc();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 203);
    EXPECT_EQ(calls, 1);  // the machine is given back first, as for every run-time error
    EXPECT_EQ(out.rfind("Runtime error 203 at ", 0), 0u) << out;
}

TEST(Process, ExitRunsTheExitProcedureOnce) {
    host::Reset({});
    static int calls = 0;
    calls = 0;
    const int code = host::Run([] {
        SetExitProcedure([] {
            ++calls;
            ExitProcess(9);  // an exit inside the exit procedure does not come back to it
        });
        ExitProcess(3);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 9);
}

// Runs a program with standard output and standard error redirected to the given files, and
// gives back its exit code and what reached each.
struct Outputs {
    int code;
    std::string out, err;
};
Outputs RunRedirected(void (*program)(), const char* stdoutPath) {
    char errPath[] = "/tmp/kulvo-platform-test-XXXXXX";
    const int errFd = mkstemp(errPath);
    const int outFd = open(stdoutPath, O_WRONLY);
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    host::Reset({});
    Outputs result{host::Run(program), "", ""};
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(outFd);
    auto slurp = [](const char* path) {
        std::string text;
        if (FILE* f = std::fopen(path, "r")) {
            char buffer[256];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    };
    result.err = slurp(errPath);
    if (std::string(stdoutPath) != "/dev/full") result.out = slurp(stdoutPath);
    close(errFd);
    unlink(errPath);
    return result;
}

bool IsReport(const std::string& text, const char* code) {
    const std::string start = std::string("Runtime error ") + code + " at ";
    return text.rfind(start, 0) == 0 && text.size() == start.size() + 11 && text.back() == '\n';
}

TEST(Process, AReportThatStandardOutputRefusesGoesToStandardError) {
    const Outputs run = RunRedirected([] { RunError(203); }, "/dev/full");
    EXPECT_EQ(run.code, 203);
    EXPECT_TRUE(IsReport(run.err, "203")) << run.err;
}

TEST(Process, TheHostRunningOutOfMemoryIsAHeapOverflow) {
    char outPath[] = "/tmp/kulvo-platform-test-XXXXXX";
    close(mkstemp(outPath));
    const Outputs run = RunRedirected([] { throw std::bad_alloc(); }, outPath);
    unlink(outPath);
    EXPECT_EQ(run.code, 203);
    EXPECT_TRUE(IsReport(run.out, "203")) << run.out;
    EXPECT_EQ(run.err, "");
}

}  // namespace
