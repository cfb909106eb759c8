// Whole-or-nothing output files: a temporary file beside the target (beside the file a link
// finally names), fsync, rename.
// The temporary files not yet committed sit in a fixed table that the signal handler can walk
// without allocating: it only unlinks them and re-raises the signal.
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/os/os.h"
#include "platform/os/posix/whole_write.h"

namespace os {

namespace {

// A tool has at most an animation, a video and a batch of frames (flushed together) open at once.
constexpr int SLOTS = 40;
char Pending[SLOTS][PATH_MAX];
// A slot's name is written before it is marked used (release) and read by the handler only
// once it is (acquire): the handler runs on whichever thread takes the signal, the table may
// change on another. The lock keeps two threads from taking one free slot.
std::atomic<int> PendingUsed[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::mutex TableLock;
unsigned TemporaryCount = 0;

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The signals that end a tool are held off while the table changes and while a commit renames,
// so that a handler never sees half an entry nor removes a name that is being renamed.
class HoldSignals {
  public:
    HoldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : SIGNALS) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~HoldSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

  private:
    sigset_t saved_;
};

int Register(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    HoldSignals hold;
    const std::lock_guard<std::mutex> locked(TableLock);
    for (int k = 0; k < SLOTS; ++k) {
        if (PendingUsed[k].load(std::memory_order_relaxed) != 0) continue;
        std::memcpy(Pending[k], path.c_str(), path.size() + 1);
        PendingUsed[k].store(1, std::memory_order_release);
        return k;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) PendingUsed[slot].store(0, std::memory_order_release);
}

void OnSignal(int signal) {
    for (int k = 0; k < SLOTS; ++k) {
        if (PendingUsed[k].load(std::memory_order_acquire) != 0) unlink(Pending[k]);
    }
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

char OutOfMemoryLine[96];
size_t OutOfMemoryLength = 0;
int OutOfMemoryCode = 1;

void OnOutOfMemory() {
    AbandonAllOutputs();
    (void)!write(STDERR_FILENO, OutOfMemoryLine, OutOfMemoryLength);
    _exit(OutOfMemoryCode);
}

std::string Reason(int error) {
    return std::strerror(error);
}

std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where an output to a target goes, and what is there now.
struct Where {
    std::string place;     // the file replaced or made
    bool named = false;    // the target's own name is there (a file or a link)
    bool exists = false;   // a file is at the end of it
    bool regular = false;  // and that file is a regular one
};

// Follows the target's links, if any, to the file they finally name. False with the reason in
// *why where that cannot be told.
bool Locate(const std::string& target, Where* w, std::string* why) {
    *w = Where{};
    w->place = target;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        *why = "cannot write " + target + ": " + Reason(errno);
        return false;
    }
    w->named = true;
    if (!S_ISLNK(st.st_mode)) {
        w->exists = true;
        w->regular = S_ISREG(st.st_mode);
        return true;
    }
    if (stat(target.c_str(), &st) == 0) {
        w->exists = true;
        w->regular = S_ISREG(st.st_mode);
        if (!w->regular) return true;
        // The file's own name, through the system's links too (/dev/stdout, /proc/self/fd/1 and
        // the file the shell opened there). That name must still lead to the file: an open file
        // whose name is gone has none to write beside.
        char* real = realpath(target.c_str(), nullptr);
        struct stat found;
        const bool same = real != nullptr && stat(real, &found) == 0 && found.st_dev == st.st_dev &&
                          found.st_ino == st.st_ino;
        if (real != nullptr) w->place = real;
        std::free(real);
        if (!same) {
            *why = "cannot write " + target + ": the file it leads to has no name";
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        *why = "cannot write " + target + ": " + Reason(errno);
        return false;
    }
    // A chain of links that ends at no file: the file is made under the name at its end, in the
    // directory that name is in.
    std::string at = target;
    int error = ELOOP;
    for (int hop = 0; hop < 40; ++hop) {  // as many as the system follows
        char text[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), text, sizeof text);
        if (n < 0 && errno == ENOENT) {
            const std::string base = BaseName(at);
            if (base.empty() || base == "." || base == "..") {
                *why = "cannot write " + target + ": " + Reason(EISDIR);
                return false;
            }
            char* directory = realpath(Directory(at).c_str(), nullptr);
            if (directory == nullptr) {
                *why = "cannot write " + target + ": " + Reason(errno);
                return false;
            }
            const std::string d = directory;
            std::free(directory);
            w->place = (d == "/" ? d : d + "/") + base;
            return true;
        }
        if (n < 0 || n == sizeof text) {
            error = n < 0 ? errno : ENAMETOOLONG;
            break;
        }
        const std::string link(text, static_cast<size_t>(n));
        at = link[0] == '/' ? link : Directory(at) + "/" + link;
    }
    *why = "cannot write " + target + ": " + Reason(error);
    return false;
}

// What the target is now: false when it must not be replaced. *w where it goes.
bool Replaceable(const std::string& target, bool force, Where* w, std::string* why) {
    if (!Locate(target, w, why)) return false;
    if (w->exists && !w->regular) {
        *why = target + " is not a regular file";
        return false;
    }
    if (w->named && !force) {
        *why = target + " already exists (--force overwrites)";
        return false;
    }
    return true;
}

// The directory entry a rename onto path replaces, with its directory resolved.
std::string Entry(const std::string& path) {
    char* real = realpath(Directory(path).c_str(), nullptr);
    if (real == nullptr) return path;
    std::string entry = real;
    std::free(real);
    if (entry != "/") entry += '/';
    const size_t slash = path.rfind('/');
    return entry + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// The file an output to target replaces or makes; target itself when that cannot be told (the
// output is then refused).
std::string OutputPlace(const std::string& target) {
    std::string why;
    Where w;
    return Locate(target, &w, &why) ? w.place : target;
}

void Close(OutputFile* out) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
}

}  // namespace

std::string RefuseOutput(const std::string& target, bool force) {
    std::string why;
    Where w;
    return Replaceable(target, force, &w, &why) ? std::string() : why;
}

bool SameTarget(const std::string& a, const std::string& b) {
    if (Entry(OutputPlace(a)) == Entry(OutputPlace(b))) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool BeginOutput(const std::string& target, OutputFile* out, std::string* why) {
    *out = OutputFile{};
    out->target = target;
    // Whether an existing file may be replaced is asked when the output is committed.
    Where w;
    if (!Replaceable(target, true, &w, why)) return false;
    out->place = w.place;
    const std::string directory = Directory(w.place);
    std::string base = BaseName(w.place);
    if (base.size() > 64) base.resize(64);  // room for the suffix within a name's 255 bytes
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(getpid()),
                      TemporaryCount++);
        const std::string name = directory + "/." + base + suffix;
        // Entered in the table before it is made, with the signals held off until it is
        // known whether the name was ours to make: a signal never removes somebody else's.
        HoldSignals hold;
        const int slot = Register(name);
        if (slot < 0) {
            *why = "cannot write " + target + ": " +
                   (name.size() >= PATH_MAX ? Reason(ENAMETOOLONG) : "too many files at once");
            return false;
        }
        const int fd =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            out->temporary = name;
            out->fd = fd;
            out->slot = slot;
            return true;
        }
        const int error = errno;
        Unregister(slot);
        if (error != EEXIST) {
            *why = "cannot write " + target + ": " + Reason(error);
            return false;
        }
    }
    *why = "cannot write " + target + ": no free temporary name beside it";
    return false;
}

bool CommitOutput(OutputFile* out, bool force, std::string* why, bool flush) {
    if (flush && fsync(out->fd) != 0) {
        *why = "cannot write " + out->target + ": " + Reason(errno);
        AbandonOutput(out);
        return false;
    }
    const int fd = out->fd;
    out->fd = -1;
    if (close(fd) != 0) {
        *why = "cannot write " + out->target + ": " + Reason(errno);
        AbandonOutput(out);
        return false;
    }
    // The target may have changed since the tool looked at it before starting.
    Where w;
    if (!Replaceable(out->target, force, &w, why)) {
        AbandonOutput(out);
        return false;
    }
    if (w.place != out->place) {
        *why = "cannot write " + out->target + ": it has come to lead to another file meanwhile";
        AbandonOutput(out);
        return false;
    }
    {
        HoldSignals hold;
        int done = -1;
        int error = 0;
        if (force) {
            done = rename(out->temporary.c_str(), out->place.c_str());
            error = errno;
        } else {
            // Never over a file that appeared since: the rename fails where one exists. File
            // systems without that rename make a new link, which fails the same way.
            done = renameat2(AT_FDCWD, out->temporary.c_str(), AT_FDCWD, out->place.c_str(),
                             RENAME_NOREPLACE);
            error = errno;
            if (done != 0 && (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)) {
                done = link(out->temporary.c_str(), out->place.c_str());
                error = errno;
                if (done == 0) unlink(out->temporary.c_str());
            }
        }
        if (done != 0) {
            *why = error == EEXIST ? out->target + " already exists (--force overwrites)"
                                   : "cannot write " + out->target + ": " + Reason(error);
            unlink(out->temporary.c_str());
        }
        Unregister(out->slot);
        out->slot = -1;
        if (done != 0) return false;
    }
    if (!flush) return true;
    // The new name itself is on the disk once its directory is.
    const int directory = open(Directory(out->place).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)fsync(directory);
        close(directory);
    }
    return true;
}

bool FlushOutputs(const std::string& directory, std::string* why) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0 || fsync(fd) != 0) {
        *why = "cannot write in " + directory + ": " + Reason(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    return true;
}

bool WriteOutput(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    return WriteWhole(size, [&](size_t done) { return write(fd, bytes + done, size - done); });
}

void LeaveSignalsToOtherThreads() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : SIGNALS) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void AbandonOutput(OutputFile* out) {
    Close(out);
    if (out->slot >= 0) {
        HoldSignals hold;
        unlink(out->temporary.c_str());
        Unregister(out->slot);
        out->slot = -1;
    }
}

void AbandonAllOutputs() {
    HoldSignals hold;
    for (int k = 0; k < SLOTS; ++k) {
        if (PendingUsed[k].load(std::memory_order_acquire) == 0) continue;
        unlink(Pending[k]);
        PendingUsed[k] = 0;
    }
}

void RemoveOutputsOnSignal() {
    // A file size limit makes the write fail with EFBIG, reported like a full disk, instead of
    // ending the tool with its temporary file still there.
    signal(SIGXFSZ, SIG_IGN);
    for (int s : SIGNALS) {
        struct sigaction old = {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int other : SIGNALS) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

void EndOnOutOfMemory(const char* tool, int exitCode) {
    const int n =
        std::snprintf(OutOfMemoryLine, sizeof OutOfMemoryLine, "%s: out of memory\n", tool);
    OutOfMemoryLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof OutOfMemoryLine - 1) : 0;
    OutOfMemoryCode = exitCode;
    std::set_new_handler(OnOutOfMemory);
}

}  // namespace os
