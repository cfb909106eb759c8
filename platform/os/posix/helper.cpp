// A helper program on POSIX: posix_spawn with one end of a socket pair as its standard input
// and output, in a process group of its own; sends with MSG_NOSIGNAL, so that a helper that has
// gone says EPIPE rather than raising SIGPIPE.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <cerrno>
#include <cstring>

#include "platform/os/os.h"
#include "platform/os/posix/whole_write.h"

namespace os {

// Runs another program and talks to it over one two-way byte stream. The parent keeps one end of a
// socket pair in the Helper, and the child has the other as both descriptor 0 and 1. Requests go
// out whole, and replies are read back as lines. EndSending closes only the outgoing half, so
// replies can still be read until EndHelper closes the rest and collects the child.
bool StartHelper(const std::string& program, const std::vector<std::string>& arguments,
                 Helper* helper, std::string* why) {
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into words, which must stay unchanged until the spawn. The program's
    // path is not added: the first argument serves as argv[0].
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With this copy left open, a read here would never see the end of the stream after the helper
    // exits.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        *why = std::strerror(spawned);
        return false;
    }
    helper->connection = ends[0];
    helper->id = child;
    return true;
}

bool SendToHelper(const Helper& helper, const void* bytes, size_t n) {
    const char* from = static_cast<const char*>(bytes);
    return WriteWhole(n, [&](size_t done) {
        return send(helper.connection, from + done, n - done, MSG_NOSIGNAL);
    });
}

// Reads byte by byte so that nothing after the newline is taken from the stream. End of stream or
// an error returns what has come so far, so an empty result may also be an empty line.
std::string ReadHelperLine(const Helper& helper) {
    std::string line;
    for (char c = 0;;) {
        const ssize_t n = read(helper.connection, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

void EndSending(const Helper& helper) {
    shutdown(helper.connection, SHUT_WR);
}

void EndHelper(Helper* helper) {
    // Closed before the wait: a helper still reading its input then sees the end of it and can
    // finish.
    if (helper->connection >= 0) close(helper->connection);
    helper->connection = -1;
    if (helper->id > 0) {
        while (waitpid(static_cast<pid_t>(helper->id), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    helper->id = -1;
}

}  // namespace os
