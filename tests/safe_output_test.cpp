// The tools' output files: whole or not at all, never over something that is not a regular
// file, never over a file that appeared meanwhile unless forced, and a link replaced as a link.
#include "tools/safe_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/files_fixture.h"

namespace {

class SafeOutput : public InTempDir {
  protected:
    SafeOutput() : InTempDir("kulvo-output") {}

    // Begins an output, writes text into it and commits it.
    bool Write(const std::string& target, const std::string& text, bool force, std::string* why,
               void (*meanwhile)(const std::string&) = nullptr) {
        OutputFile out;
        if (!BeginOutput(target, &out, why)) return false;
        EXPECT_EQ(write(out.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (meanwhile != nullptr) meanwhile(target);
        return CommitOutput(&out, force, why);
    }
};

TEST_F(SafeOutput, TheTargetAppearsOnlyWhenCommitted) {
    const std::string target = dir + "/a.png";
    std::string why;
    OutputFile out;
    ASSERT_TRUE(BeginOutput(target, &out, &why)) << why;
    ASSERT_EQ(write(out.fd, "new", 3), 3);
    // Until then only the temporary file is there, a hidden one beside the target.
    ASSERT_EQ(Listing(dir).size(), 1u);
    EXPECT_EQ(Listing(dir)[0].rfind(".a.png.", 0), 0u) << Listing(dir)[0];
    ASSERT_TRUE(CommitOutput(&out, false, &why)) << why;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.png"});
    EXPECT_EQ(Contents(target), "new");
}

TEST_F(SafeOutput, AnAbandonedOutputLeavesWhatWasThere) {
    const std::string target = dir + "/a.png";
    std::ofstream(target) << "old";
    std::string why;
    OutputFile out;
    ASSERT_TRUE(BeginOutput(target, &out, &why)) << why;
    ASSERT_EQ(write(out.fd, "half", 4), 4);
    AbandonOutput(&out);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.png"});
    EXPECT_EQ(Contents(target), "old");
}

// Without --force a file that appeared while the output was being written stays; with it, it
// is replaced.
TEST_F(SafeOutput, AFileThatAppearedMeanwhileIsKeptUnlessForced) {
    const std::string target = dir + "/a.gif";
    const auto appear = [](const std::string& path) { std::ofstream(path) << "theirs"; };
    std::string why;
    EXPECT_FALSE(Write(target, "mine", false, &why, appear));
    EXPECT_NE(why.find("already exists"), std::string::npos) << why;
    EXPECT_EQ(Contents(target), "theirs");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.gif"});
    EXPECT_TRUE(Write(target, "mine", true, &why)) << why;
    EXPECT_EQ(Contents(target), "mine");
}

// A symbolic link to a regular file is replaced by the new file; the file it points at is
// left alone. A link to a device is refused like the device.
TEST_F(SafeOutput, ALinkIsReplacedAndWhatItPointsAtIsLeftAlone) {
    const std::string pointed = dir + "/pointed";
    std::ofstream(pointed) << "keep";
    ASSERT_EQ(symlink(pointed.c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
    EXPECT_NE(RefuseOutput(dir + "/link", false).find("already exists"), std::string::npos);
    EXPECT_EQ(RefuseOutput(dir + "/link", true), "");
    std::string why;
    ASSERT_TRUE(Write(dir + "/link", "new", true, &why)) << why;
    struct stat st;
    ASSERT_EQ(lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Contents(dir + "/link"), "new");
    EXPECT_EQ(Contents(pointed), "keep");
    EXPECT_EQ(RefuseOutput(dir + "/null", true), dir + "/null is not a regular file");
}

TEST_F(SafeOutput, NothingButRegularFilesIsWritten) {
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    EXPECT_EQ(RefuseOutput("/dev/full", true), "/dev/full is not a regular file");
    for (const std::string& target : {dir + "/fifo", dir + "/sub"}) {
        EXPECT_EQ(RefuseOutput(target, true), target + " is not a regular file");
        // Also when it became one only after the tool looked.
        std::string why;
        EXPECT_FALSE(Write(target, "x", true, &why)) << target;
        EXPECT_EQ(why, target + " is not a regular file");
    }
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"fifo", "sub"}));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SafeOutput, AbandoningAllRemovesEveryUnfinishedFile) {
    std::string why;
    OutputFile a, b;
    ASSERT_TRUE(BeginOutput(dir + "/a", &a, &why)) << why;
    ASSERT_TRUE(BeginOutput(dir + "/b", &b, &why)) << why;
    EXPECT_EQ(Listing(dir).size(), 2u);
    AbandonAllOutputs();
    EXPECT_TRUE(Listing(dir).empty());
    close(a.fd);
    close(b.fd);
}

}  // namespace
