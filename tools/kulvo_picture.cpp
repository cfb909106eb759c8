// kulvo-picture: loads a GIF stream from a file at a byte offset with the intro's own loader,
// on the virtual PC, and reports what it gave: the status, the rows delivered and the image's
// size; optionally writes the decoded picture as a PNG.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tools/png_writer.h"

namespace {

const char USAGE[] =
    "usage: kulvo-picture FILE [OFFSET] [--png OUT]\n"
    "\n"
    "Reads the GIF stream that begins OFFSET bytes into FILE (0 when left out) the way the intro\n"
    "reads the picture attached to its own program file, and prints\n"
    "\n"
    "  status=S rows=R width=W height=H\n"
    "\n"
    "S is the loader's status (0 decoded; 1 not a GIF or no image; 2 a colour table or the image\n"
    "descriptor cut short; 3 image data ended early; 4 a code ahead of the table; 5 an undefined\n"
    "first code; 6 cannot open or position; 7 refused: code size outside 2 to 8, or the image\n"
    "does not fit 64,000 bytes), R the rows delivered, W and H the image descriptor's size (0\n"
    "when no image was reached). Where the intro would stop with a run-time error, its report is\n"
    "printed instead and the exit code is the error code.\n"
    "\n"
    "  --png OUT   write the first W x H bytes of the picture buffer as an 8-bit indexed PNG\n"
    "              with the loaded palette\n"
    "  --help      this text\n";

int32_t Offset = 0;
int16_t Status = 0;
uint32_t RowsDelivered = 0;

void CountRow(const uint8_t* row, int16_t index, int16_t width) {
    ++RowsDelivered;
    DeliverRow(row, index, width);
}

void Load() {
    PictureBuffer = static_cast<PictureBytes>(AllocateBlock(PICTURE_BUFFER_BYTES));
    if (PictureBuffer == nullptr) RunError(203);
    ClearPicture(PictureBuffer);
    RowSink = CountRow;
    // The file stands in for the program's own: the loader opens it by the program's name.
    Status = LoadAttachedPicture(ProgramPath(), Offset);
}

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "kulvo-picture: %s\n(kulvo-picture --help explains the arguments)\n",
                 message.c_str());
    return 2;
}

bool ParseOffset(const std::string& text, int32_t* offset) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *offset = static_cast<int32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, png;
    bool haveOffset = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--png") {
            if (k + 1 >= argc) return BadArguments("--png needs a file name");
            png = argv[++k];
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            return BadArguments("unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else if (!haveOffset) {
            if (!ParseOffset(a, &Offset)) return BadArguments("not an offset: " + a);
            haveOffset = true;
        } else {
            return BadArguments("too many arguments");
        }
    }
    if (file.empty()) return BadArguments("no file given");

    host::Options options;
    options.programPath = file;
    host::Reset(options);
    const int code = host::Run(Load);
    if (code != 0) {
        // The report is out already. What the stopped program held goes back with a reset.
        host::Reset(host::Options{});
        return code;
    }

    const ImageInfo& image = LastImageInfo;
    std::printf("status=%d rows=%" PRIu32 " width=%u height=%u\n", Status, RowsDelivered,
                image.Width, image.Height);
    if (png.empty()) return 0;
    const uint32_t pixels = uint32_t{image.Width} * image.Height;
    if (pixels == 0 || pixels > PICTURE_BUFFER_BYTES) {
        std::fprintf(stderr, "kulvo-picture: no picture of %ux%u to write to %s\n", image.Width,
                     image.Height, png.c_str());
        return 1;
    }
    uint8_t colours[768];
    for (int k = 0; k < 768; ++k) {
        const uint8_t v = Palette[k];
        colours[k] = host::WidenLevel(v);
    }
    std::string error;
    if (!WriteIndexedPng(png, image.Width, image.Height, PictureBuffer, colours, &error)) {
        std::fprintf(stderr, "kulvo-picture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
