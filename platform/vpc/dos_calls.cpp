// DOS services on the host: the program's own path, files opened for reading, and the console.
// The program sees its own file under a DOS name, as DOS would hand it over, whatever the host
// calls it: the loader's DOS name rules then hold for it exactly, and opening that name opens
// the host's program file (the running executable, wherever it lies and however it was
// started, or the file a tool puts in its place). Any other name is a host path.
// The console is the terminal the program was started from (its controlling terminal), not a
// redirectable stream; without one, standard output stands in. Code page 437 text is written
// as UTF-8 when the terminal's locale uses it, and as plain ASCII look-alikes otherwise
// (full block '#', half blocks '=', small square '*', any other non-ASCII character '?').
// What the operating system does (opening, reading, the terminal) comes from platform/os/os.h.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace machine {
namespace {

constexpr uint16_t WRITE_FAULT = 101;  // the run-time library's "disk write error"

constexpr int MAX_FILES = 16;
// Reads from a file go through a buffer of this size, one host read per fill.
constexpr size_t DISK_BUFFER_BYTES = 65536;

struct Dos {
    std::string programPath;
    int64_t programFileShift = 0;
    std::string* console = nullptr;
    // Per open handle: how far host positions lie beyond the program's own.
    int64_t shift[MAX_FILES] = {};
    int hostFd[MAX_FILES] = {};
    bool open[MAX_FILES] = {};
    // Per open handle: how many bytes of its disk buffer hold data read ahead from the host
    // file, and where in them the file's position stands. The host file's own position is the
    // buffer's end.
    size_t buffered[MAX_FILES] = {};
    size_t taken[MAX_FILES] = {};
};
Dos dos;
// DOS's disk buffers, one per handle, kept out of Dos so that a reset does not build a copy;
// fixed so that a read never allocates.
uint8_t diskBuffer[MAX_FILES][DISK_BUFFER_BYTES];

// Code page 437's upper half as UTF-8.
// clang-format off
const char* const CP437_HIGH[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};
// clang-format on

char AsciiLookAlike(uint8_t c) {
    switch (c) {
        case 219: return '#';
        case 220:
        case 223: return '=';
        case 254: return '*';
        default: return '?';
    }
}

}  // namespace

void ConfigureDos(const std::string& programPath, int64_t programFileShift, std::string* console) {
    for (int k = 0; k < MAX_FILES; ++k) {
        if (dos.open[k]) os::CloseFile(dos.hostFd[k]);
    }
    dos = Dos{};
    dos.programPath = programPath.empty() ? os::OwnExecutablePath() : programPath;
    dos.programFileShift = programFileShift;
    dos.console = console;
}

}  // namespace machine

using namespace machine;

const char* ProgramPath() {
    return PROGRAM_DOS_NAME;
}

static int Fd(DosFile file) {
    if (file.handle < 0 || file.handle >= MAX_FILES || !dos.open[file.handle]) {
        HostFailure("file operation on a handle that is not open");
    }
    return dos.hostFd[file.handle];
}

static void DropBuffer(int handle) {
    dos.buffered[handle] = 0;
    dos.taken[handle] = 0;
}

bool OpenFile(const char* name, DosFile* file) {
    int handle = 0;
    while (handle < MAX_FILES && dos.open[handle]) ++handle;
    if (handle == MAX_FILES) return false;  // too many open files
    const bool own = IsProgramDosName(name) || dos.programPath == name;
    const int fd = os::OpenRegularFile(own ? dos.programPath.c_str() : name);
    if (fd < 0) return false;
    dos.open[handle] = true;
    dos.hostFd[handle] = fd;
    dos.shift[handle] = own ? dos.programFileShift : 0;
    DropBuffer(handle);
    file->handle = handle;
    return true;
}

bool SeekFile(DosFile file, int32_t position) {
    const int fd = Fd(file);  // the handle is checked before its table entries are read
    const int64_t host = static_cast<int64_t>(position) + dos.shift[file.handle];
    if (position < 0 || host < 0) return false;
    DropBuffer(file.handle);
    return os::SeekFile(fd, host);
}

// Served from the disk buffer, refilled by one host read whenever it runs dry. A read the
// host refuses stops the program there, as the DOS read would have.
static uint16_t ReadSome(DosFile file, void* into, uint16_t count, const void* where) {
    const int fd = Fd(file);
    const int h = file.handle;
    uint8_t* buffer = diskBuffer[h];
    uint16_t done = 0;
    while (done < count) {
        if (dos.taken[h] < dos.buffered[h]) {
            const size_t n = std::min<size_t>(count - done, dos.buffered[h] - dos.taken[h]);
            std::memcpy(static_cast<uint8_t*>(into) + done, buffer + dos.taken[h], n);
            dos.taken[h] += n;
            done = static_cast<uint16_t>(done + n);
            continue;
        }
        int error = 0;
        const int64_t n = os::ReadFile(fd, buffer, DISK_BUFFER_BYTES, &error);
        if (n < 0) Fatal(static_cast<uint16_t>(error), where);
        if (n == 0) break;
        dos.buffered[h] = static_cast<size_t>(n);
        dos.taken[h] = 0;
    }
    return done;
}

uint16_t ReadFile(DosFile file, void* into, uint16_t count) {
    return ReadSome(file, into, count, __builtin_return_address(0));
}

void ReadFileExact(DosFile file, void* into, uint16_t count) {
    const void* where = __builtin_return_address(0);
    if (ReadSome(file, into, count, where) != count) Fatal(RUN_ERROR_READ_PAST_END, where);
}

bool AtEndOfFile(DosFile file) {
    const int fd = Fd(file);
    const int64_t bufferEnd = os::FilePosition(fd);
    const int64_t end = os::FileSize(fd);
    const size_t ahead = dos.buffered[file.handle] - dos.taken[file.handle];
    return bufferEnd - static_cast<int64_t>(ahead) >= end;
}

void CloseFile(DosFile file) {
    os::CloseFile(Fd(file));
    dos.open[file.handle] = false;
    DropBuffer(file.handle);
}

uint16_t ConsoleWriteLine(const uint8_t* text, uint16_t length) {
    const bool utf8 = os::LocaleIsUtf8();
    std::string out;
    for (uint16_t k = 0; k < length; ++k) {
        const uint8_t c = text[k];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (utf8 || dos.console != nullptr) {
            out += CP437_HIGH[c - 0x80];
        } else {
            out += AsciiLookAlike(c);
        }
    }
    out += '\n';
    if (dos.console != nullptr) {
        *dos.console += out;
        return 0;
    }
    return os::WriteConsole(out.data(), out.size()) ? 0 : WRITE_FAULT;
}

void host::SettleLocale() {
    (void)os::LocaleIsUtf8();
}
