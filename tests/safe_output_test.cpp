// The tools' output files: whole or not at all, never over something that is not a regular
// file, never over a file that appeared meanwhile unless forced, and written through a link to
// the file it names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os.h"
#include "tests/files_fixture.h"

namespace {

class SafeOutput : public InTempDir {
  protected:
    SafeOutput() : InTempDir("kulvo-output") {}

    // Begins an output, writes text into it and commits it.
    bool Write(const std::string& target, const std::string& text, bool force, std::string* why,
               void (*meanwhile)(const std::string&) = nullptr) {
        os::OutputFile out;
        if (!os::BeginOutput(target, &out, why)) return false;
        EXPECT_EQ(write(out.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (meanwhile != nullptr) meanwhile(target);
        return os::CommitOutput(&out, force, why);
    }
};

TEST_F(SafeOutput, TheTargetAppearsOnlyWhenCommitted) {
    const std::string target = dir + "/a.png";
    std::string why;
    os::OutputFile out;
    ASSERT_TRUE(os::BeginOutput(target, &out, &why)) << why;
    ASSERT_EQ(write(out.fd, "new", 3), 3);
    // Until then only the temporary file is there, a hidden one beside the target.
    ASSERT_EQ(Listing(dir).size(), 1u);
    EXPECT_EQ(Listing(dir)[0].rfind(".a.png.", 0), 0u) << Listing(dir)[0];
    ASSERT_TRUE(os::CommitOutput(&out, false, &why)) << why;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.png"});
    EXPECT_EQ(Contents(target), "new");
}

TEST_F(SafeOutput, AnAbandonedOutputLeavesWhatWasThere) {
    const std::string target = dir + "/a.png";
    std::ofstream(target) << "old";
    std::string why;
    os::OutputFile out;
    ASSERT_TRUE(os::BeginOutput(target, &out, &why)) << why;
    ASSERT_EQ(write(out.fd, "half", 4), 4);
    os::AbandonOutput(&out);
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

// A target that is a symbolic link is written through: the file the chain of links finally
// names is replaced, or made where it is not there yet, beside itself; every link stays as it
// was. A chain that ends at a device or a FIFO is refused like the thing itself.
TEST_F(SafeOutput, ALinkIsWrittenThroughToTheFileItNames) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir + "/socket";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it says
        std::string written;  // the file that gets the text; empty: refused, with or without force
        std::string refused = " is not a regular file";  // the end of the refusal's reason
    } cases[] = {
        {"a link to a file", {{"l", "file"}}, "file"},
        {"a link from another directory", {{"l", "sub/file"}}, "sub/file"},
        {"a relative link in another directory", {{"sub/l", "../file"}}, "file"},
        {"a link to no file yet", {{"l", "sub/new"}}, "sub/new"},
        {"a chain", {{"l", "sub/m"}, {"sub/m", "n"}, {"sub/n", "../file"}}, "file"},
        {"a chain to no file yet", {{"l", "m"}, {"m", "sub/new"}}, "sub/new"},
        {"an absolute link", {{"l", dir + "/sub/file"}}, "sub/file"},
        {"a link to a device", {{"l", "/dev/null"}}, ""},
        {"a chain to a device", {{"l", "m"}, {"m", "/dev/full"}}, ""},
        {"a link to a FIFO", {{"l", "fifo"}}, ""},
        {"a link to a socket", {{"l", "socket"}}, ""},
        {"a link to a terminal", {{"l", terminal}}, ""},
        {"a link to a directory", {{"l", "sub"}}, ""},
        {"a link into no directory", {{"l", "none/new"}}, "", ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir + "/file") << "old";
        std::ofstream(dir + "/sub/file") << "old";
        for (const auto& [name, says] : c.links) {
            ASSERT_EQ(symlink(says.c_str(), (dir + "/" + name).c_str()), 0);
        }
        const std::string target = dir + "/" + c.links[0].first;
        const std::vector<std::string> top = Listing(dir), sub = Listing(dir + "/sub");
        // Without --force an existing name is kept, whatever it leads to.
        std::string why;
        EXPECT_FALSE(Write(target, "new", false, &why));
        if (c.written.empty()) {
            EXPECT_EQ(why.substr(why.find(target) + target.size()), c.refused);
            EXPECT_FALSE(Write(target, "new", true, &why));
            EXPECT_EQ(why.substr(why.find(target) + target.size()), c.refused);
        } else {
            EXPECT_EQ(why, target + " already exists (--force overwrites)");
            EXPECT_TRUE(os::SameTarget(target, dir + "/" + c.written));
            ASSERT_TRUE(Write(target, "new", true, &why)) << why;
            EXPECT_EQ(Contents(dir + "/" + c.written), "new");
        }
        for (const char* other : {"file", "sub/file"}) {
            if (other != c.written) {
                EXPECT_EQ(Contents(dir + "/" + other), "old") << other;
            }
        }
        for (const auto& [name, says] : c.links) {
            char text[4096];
            const ssize_t n = readlink((dir + "/" + name).c_str(), text, sizeof text);
            ASSERT_GT(n, 0) << name;
            EXPECT_EQ(std::string(text, static_cast<size_t>(n)), says) << name;
        }
        // Nothing but the file written, if it is new, beside what was there.
        std::vector<std::string> subAfter = sub;
        if (c.written == "sub/new") subAfter.push_back("new");
        std::sort(subAfter.begin(), subAfter.end());
        EXPECT_EQ(Listing(dir), top);
        EXPECT_EQ(Listing(dir + "/sub"), subAfter);
        for (const auto& link : c.links) unlink((dir + "/" + link.first).c_str());
        unlink((dir + "/sub/new").c_str());
    }
    struct stat st;
    ASSERT_EQ(stat(terminal.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    close(master);
    close(listening);
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A link that comes to lead elsewhere while the output is written is not followed there: the
// file is not put where nobody looked.
TEST_F(SafeOutput, ALinkTurnedElsewhereMeanwhileIsRefused) {
    std::ofstream(dir + "/a") << "a";
    std::ofstream(dir + "/b") << "b";
    ASSERT_EQ(symlink("a", (dir + "/l").c_str()), 0);
    const auto turn = [](const std::string& link) {
        unlink(link.c_str());
        EXPECT_EQ(symlink("b", link.c_str()), 0);
    };
    std::string why;
    EXPECT_FALSE(Write(dir + "/l", "new", true, &why, turn));
    EXPECT_NE(why.find("another file"), std::string::npos) << why;
    EXPECT_EQ(Contents(dir + "/a"), "a");
    EXPECT_EQ(Contents(dir + "/b"), "b");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "b", "l"}));
}

// One file however it is named: through links, ".", "..", and a hard link.
TEST_F(SafeOutput, OneFileUnderManyNamesIsOneTarget) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    std::ofstream(dir + "/a.gif") << "a";
    ASSERT_EQ(link((dir + "/a.gif").c_str(), (dir + "/hard.gif").c_str()), 0);
    ASSERT_EQ(symlink("a.gif", (dir + "/soft.gif").c_str()), 0);
    ASSERT_EQ(symlink("sub/new.gif", (dir + "/dangling.gif").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir + "/linked").c_str()), 0);
    for (const char* name : {"./a.gif", "sub/../a.gif", "hard.gif", "soft.gif"}) {
        EXPECT_TRUE(os::SameTarget(dir + "/a.gif", dir + "/" + name)) << name;
    }
    EXPECT_TRUE(os::SameTarget(dir + "/dangling.gif", dir + "/linked/new.gif"));
    EXPECT_FALSE(os::SameTarget(dir + "/a.gif", dir + "/sub/a.gif"));
    EXPECT_FALSE(os::SameTarget(dir + "/dangling.gif", dir + "/new.gif"));
}

TEST_F(SafeOutput, NothingButRegularFilesIsWritten) {
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    EXPECT_EQ(os::RefuseOutput("/dev/full", true), "/dev/full is not a regular file");
    for (const std::string& target : {dir + "/fifo", dir + "/sub"}) {
        EXPECT_EQ(os::RefuseOutput(target, true), target + " is not a regular file");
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
    os::OutputFile a, b;
    ASSERT_TRUE(os::BeginOutput(dir + "/a", &a, &why)) << why;
    ASSERT_TRUE(os::BeginOutput(dir + "/b", &b, &why)) << why;
    EXPECT_EQ(Listing(dir).size(), 2u);
    os::AbandonAllOutputs();
    EXPECT_TRUE(Listing(dir).empty());
    close(a.fd);
    close(b.fd);
}

}  // namespace
