// What the tests of file-writing code share: a fresh directory for each test, removed with all
// in it afterwards, a file's bytes and a directory's names.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
