// DOS services on the web page: the program's own path, its file, and the console.
// The program's file is the page's copy of the program (kulvo.wasm as fetched, the title
// picture attached to it at PICTURE_OFFSET), held in memory from start-up; it is the only file
// there is. The console is the page's text screen.
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "platform/vpc/dos_layer.h"
#include "platform/web/page.h"

namespace machine {
namespace {

constexpr int MAX_FILES = 16;

struct Dos {
    uint8_t* program = nullptr;
    uint32_t programSize = 0;
    int64_t programFileShift = 0;
    bool open[MAX_FILES] = {};
    int64_t position[MAX_FILES] = {};
};
Dos dos;

}  // namespace

// The page has one file and one console: a host path and a console string have no meaning here.
void ConfigureDos(const std::string&, int64_t programFileShift, std::string*) {
    // Fetched once: the page's copy does not change while the page stands.
    if (dos.program == nullptr) {
        dos.programSize = page::ProgramFileSize();
        dos.program = new uint8_t[dos.programSize > 0 ? dos.programSize : 1];
        page::CopyProgramFile(dos.program);
    }
    for (bool& open : dos.open) open = false;
    dos.programFileShift = programFileShift;
}

}  // namespace machine

using namespace machine;

const char* ProgramPath() {
    return PROGRAM_DOS_NAME;
}

static int Handle(DosFile file) {
    if (file.handle < 0 || file.handle >= MAX_FILES || !dos.open[file.handle]) {
        HostFailure("file operation on a handle that is not open");
    }
    return file.handle;
}

bool OpenFile(const char* name, DosFile* file) {
    if (!IsProgramDosName(name)) return false;  // the page has no other file
    int handle = 0;
    while (handle < MAX_FILES && dos.open[handle]) ++handle;
    if (handle == MAX_FILES) return false;  // too many open files
    dos.open[handle] = true;
    dos.position[handle] = dos.programFileShift;
    file->handle = handle;
    return true;
}

bool SeekFile(DosFile file, int32_t position) {
    const int h = Handle(file);
    const int64_t at = static_cast<int64_t>(position) + dos.programFileShift;
    if (position < 0 || at < 0) return false;
    dos.position[h] = at;
    return true;
}

static uint16_t ReadSome(int h, void* into, uint16_t count) {
    const int64_t at = dos.position[h];
    if (at >= dos.programSize) return 0;
    const int64_t left = static_cast<int64_t>(dos.programSize) - at;
    const uint16_t n = static_cast<uint16_t>(left < count ? left : count);
    std::memcpy(into, dos.program + at, n);
    dos.position[h] = at + n;
    return n;
}

uint16_t ReadFile(DosFile file, void* into, uint16_t count) {
    return ReadSome(Handle(file), into, count);
}

void ReadFileExact(DosFile file, void* into, uint16_t count) {
    if (ReadSome(Handle(file), into, count) != count) {
        Fatal(RUN_ERROR_READ_PAST_END, __builtin_return_address(0));
    }
}

bool AtEndOfFile(DosFile file) {
    return dos.position[Handle(file)] >= dos.programSize;
}

void CloseFile(DosFile file) {
    dos.open[Handle(file)] = false;
}

uint16_t ConsoleWriteLine(const uint8_t* text, uint16_t length) {
    page::ConsoleLine(text, length);
    return 0;
}
