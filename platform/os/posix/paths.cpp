// Paths and the file system on POSIX: names are bytes, passed as they are; a path's kind and a
// file's size are looked at without waiting on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"

namespace os {

// Answers questions about paths and makes directories, mostly through one or two system calls
// each. Failure comes back as false or Kind::MISSING, and only RegularFileSize puts the reason
// into words. The Pictures and Videos lookups share UserDirectory, which tries the environment,
// then the user's configuration file, then a folder under HOME. It names a directory without
// checking that it exists.
std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string GivenPath(const std::string& path) {
    return path;
}

bool RealPath(const std::string& path, std::string* real) {
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return false;
    *real = r;
    std::free(r);
    return true;
}

// Links are followed, so a link to a directory is a DIRECTORY and a dangling one is MISSING, as is
// a path that stat cannot reach for another reason.
Kind KindOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Kind::MISSING;
    return S_ISDIR(st.st_mode)   ? Kind::DIRECTORY
           : S_ISREG(st.st_mode) ? Kind::REGULAR
                                 : Kind::OTHER;
}

// Making an entry in a directory takes search permission as well as write permission.
bool CanWriteInto(const std::string& directory) {
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

bool MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

// rmdir refuses a directory that has something in it, so files put there since are kept.
void RemoveMadeDirectory(const std::string& path) {
    (void)rmdir(path.c_str());
}

bool RegularFileSize(const std::string& path, int64_t* size, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular) {
        *why = path + " is not a regular file";
        return false;
    }
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

// Makes each missing parent in turn by cutting p at successive slashes: "/a/b" makes "/a", then
// "/a/b". The search starts at 1 so that a leading slash does not yield an empty name.
bool MakeDirectories(const std::string& path) {
    std::string p = path;
    for (size_t slash = p.find('/', 1);; slash = p.find('/', slash + 1)) {
        if (slash != std::string::npos) p[slash] = '\0';
        // EEXIST is let through for files as well as directories, which is why the finished path
        // is looked at again below.
        if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        p[slash] = '/';
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A path that does not fit the buffer with its terminating null makes getcwd fail, and *path is
// left as it was.
bool CurrentDirectory(std::string* path) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    *path = buffer;
    return true;
}

namespace {

// An XDG user directory: from the environment (name, absolute), else as user-dirs.dirs sets it,
// else folder in the home directory; false when none can be named (no HOME).
bool UserDirectory(const char* name, const char* folder, std::string* dir) {
    const char* set = std::getenv(name);
    if (set != nullptr && set[0] == '/') {
        *dir = set;
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    // user-dirs.dirs holds lines such as XDG_PICTURES_DIR="$HOME/Pictures".
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome != nullptr && configHome[0] == '/'
                                   ? std::string(configHome) + "/user-dirs.dirs"
                                   : std::string(home) + "/.config/user-dirs.dirs";
    const std::string key = std::string(name) + "=\"";
    bool found = false;
    if (FILE* file = std::fopen(config.c_str(), "r")) {
        char line[4096];
        while (!found && std::fgets(line, sizeof line, file) != nullptr) {
            if (std::strncmp(line, key.c_str(), key.size()) != 0) continue;
            char* value = line + key.size();
            char* end = std::strchr(value, '"');
            if (end == nullptr) continue;
            *end = '\0';
            *dir = std::strncmp(value, "$HOME", 5) == 0 ? std::string(home) + (value + 5) : value;
            // Only an absolute value ends the search. With HOME as /home/u, "$HOME/Pictures"
            // becomes /home/u/Pictures and is taken. An empty or relative value is passed over,
            // and what it left in *dir is replaced by a later line or by the default folder.
            found = (*dir)[0] == '/';
        }
        std::fclose(file);
    }
    if (!found) *dir = std::string(home) + "/" + folder;
    return true;
}

}  // namespace

bool PicturesDirectory(std::string* dir) {
    return UserDirectory("XDG_PICTURES_DIR", "Pictures", dir);
}

bool VideosDirectory(std::string* dir) {
    return UserDirectory("XDG_VIDEOS_DIR", "Videos", dir);
}

}  // namespace os
