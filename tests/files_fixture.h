// What the tests of file-writing code share: a fresh directory for each test, removed with all
// in it afterwards, a file's bytes and a directory's names, and a program run from a shell
// under the limits a user or a service manager sets.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every name in a directory, those beginning with a dot too, sorted.
inline std::vector<std::string> Listing(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file's bytes; empty when it cannot be read.
inline std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a shell command writes on standard output.
inline std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

constexpr uint64_t KIB = 1024;

// Whether this test program runs under a sanitizer, whose shadow memory fits under no limit on
// the address space that a program of ours would meet.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// What `ulimit` would set before a command: 0 for none.
struct Limits {
    uint64_t fileBytes = 0;     // the largest file it may write (ulimit -f)
    uint64_t addressBytes = 0;  // its address space (ulimit -v)
    unsigned seconds = 0;       // ended by SIGALRM after so long, a program that waits forever too
};

struct Ran {
    int status;          // the exit code, or minus the signal that ended it
    std::string out;     // what it wrote on standard output
    std::string errors;  // what it wrote on standard error
};

// Runs command with /bin/sh under limits (the shell too, as `ulimit` then `exec` would), its
// standard input this process's.
inline Ran RunShell(const std::string& command, const Limits& limits = {}) {
    std::string out = ::testing::TempDir() + "kulvo-run-XXXXXX";
    std::string errors = out;
    const int outFd = mkstemp(out.data());
    const int errorsFd = mkstemp(errors.data());
    Ran ran{-SIGABRT, "", "could not make the files for the program's output"};
    if (outFd >= 0 && errorsFd >= 0) {
        const pid_t child = fork();
        if (child == 0) {
            // Only calls safe after a fork from here to the exec.
            if (dup2(outFd, STDOUT_FILENO) < 0 || dup2(errorsFd, STDERR_FILENO) < 0) _exit(126);
            const rlimit file = {limits.fileBytes, limits.fileBytes};
            const rlimit space = {limits.addressBytes, limits.addressBytes};
            if (limits.fileBytes != 0 && setrlimit(RLIMIT_FSIZE, &file) != 0) _exit(126);
            if (limits.addressBytes != 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
            if (limits.seconds != 0) alarm(limits.seconds);  // kept across the exec
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (child > 0) {
            ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            ran.out = Contents(out);
            ran.errors = Contents(errors);
        }
    }
    for (const int fd : {outFd, errorsFd}) {
        if (fd >= 0) close(fd);
    }
    std::remove(out.c_str());
    std::remove(errors.c_str());
    return ran;
}

// A moment to name new files after: 2026-12-21 01:02:03.
inline std::tm SomeTime() {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 21;
    when.tm_hour = 1;
    when.tm_min = 2;
    when.tm_sec = 3;
    return when;
}

// Whether a program of FFmpeg's kind (one that answers -version) is installed.
inline bool Have(const char* program) {
    return std::system((std::string(program) + " -version >/dev/null 2>&1").c_str()) == 0;
}

// `dir`: a new directory under the test's temporary one, "<name>-XXXXXX" made unique. A fixture
// that does more in its SetUp calls this one first, in ASSERT_NO_FATAL_FAILURE.
class InTempDir : public ::testing::Test {
  protected:
    explicit InTempDir(const char* name) : prefix(name) {}
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { (void)!std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;

  private:
    const char* prefix;
};
