// kulvo-picture: loads a GIF stream from a file at a byte offset with the intro's own loader,
// on the virtual PC, and reports what it gave: the status, the rows delivered and the image's
// size; optionally writes the decoded picture as a PNG.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tools/decimal.h"
#include "tools/picture_status.h"
#include "tools/png_writer.h"

namespace {

const char USAGE[] =
    "usage: kulvo-picture FILE [OFFSET] [--png OUT [--force]]\n"
    "\n"
    "Reads the GIF stream that begins OFFSET bytes into FILE (a byte position in decimal digits,\n"
    "0 when left out) the way the intro reads the picture attached to its own program file, and\n"
    "prints\n"
    "\n"
    "  status=S rows=R width=W height=H\n"
    "\n"
    "S is the loader's status (0 decoded; 1 not a GIF or no image; 2 a colour table or the image\n"
    "descriptor cut short; 3 image data ended early; 4 a code ahead of the table; 5 an undefined\n"
    "first code; 6 cannot open or position, or not a regular file; 7 refused: code size outside\n"
    "2 to 8, or the image does not fit 64,000 bytes), R the rows delivered, W and H the image\n"
    "descriptor's size (0 when no image was reached). Where the intro would stop with a\n"
    "run-time error, its report is printed instead.\n"
    "\n"
    "  --png OUT   write the first W x H bytes of the picture buffer as an 8-bit indexed PNG\n"
    "              with the loaded palette; OUT appears only once it is whole. A stream that\n"
    "              does not load completely is written too once its image descriptor was\n"
    "              read: the rows delivered, the rest in colour 0 as the cleared buffer\n"
    "              holds them, the way the intro shows it\n"
    "  --force     let --png replace an existing file (without it an existing OUT is refused);\n"
    "              OUT that is a symbolic link is written through, to the file it leads to\n"
    "  --version   the version\n"
    "  --help      this text\n"
    "\n"
    "Exit status: 0 the stream loaded (status 0) and the PNG, if asked for, is written;\n"
    "1 it did not load (status 1 to 7; a PNG as far as it came is written where it can be);\n"
    "2 a wrong command line (OUT that is FILE itself, by whatever name, too);\n"
    "3 the PNG was not written;\n"
    "any other code is that of the run-time error reported.\n";

constexpr int EXIT_NOT_LOADED = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_NOT_WRITTEN = 3;

int32_t Offset = 0;
int16_t Status = 0;
uint32_t RowsDelivered = 0;

void CountRow(const uint8_t* row, int16_t index, int16_t width) {
    ++RowsDelivered;
    DeliverRow(row, index, width);
}

void Load() {
    // The file stands in for the program's own: the loader opens it by the program's name.
    Status = LoadTitlePicture(Offset, CountRow);
}

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "kulvo-picture: %s\n(kulvo-picture --help explains the arguments)\n",
                 message.c_str());
    return EXIT_BAD_ARGUMENTS;
}

int NotWritten(const std::string& message) {
    std::fprintf(stderr, "kulvo-picture: %s\n", message.c_str());
    return EXIT_NOT_WRITTEN;
}

int Main(int argc, char** argv) {
    std::string file, png;
    bool haveOffset = false;
    bool force = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("kulvo-picture " KULVO_VERSION);
            return 0;
        }
        if (a == "--png") {
            if (k + 1 >= argc) return BadArguments("--png needs a file name");
            png = argv[++k];
            if (png.empty()) return BadArguments("--png needs a file name");
        } else if (a == "--force") {
            force = true;
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            // "-5" is no option: it reaches the offset, which says why it is wrong.
            return BadArguments("unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else if (!haveOffset) {
            uint64_t offset = 0;
            if (!ParseDecimal(a, INT32_MAX, &offset)) {
                return BadArguments(
                    "OFFSET wants a byte position in decimal digits, 0 to 2147483647, not '" + a +
                    "'");
            }
            Offset = static_cast<int32_t>(offset);
            haveOffset = true;
        } else {
            return BadArguments("too many arguments");
        }
    }
    if (file.empty()) return BadArguments("no file given");
    if (force && png.empty()) return BadArguments("--force goes with --png");
    // Refused before the load, so that nothing is done at all when the PNG cannot be written.
    if (!png.empty()) {
        if (os::SameTarget(png, file)) {
            std::fprintf(stderr, "kulvo-picture: %s is the file the picture is read from\n",
                         png.c_str());
            return EXIT_BAD_ARGUMENTS;
        }
        const std::string refused = os::RefuseOutput(png, force);
        if (!refused.empty()) return NotWritten(refused);
    }

    host::Options options;
    options.programPath = file;
    host::Reset(options);
    const int code = host::Run(Load);
    if (code != 0) {
        // The report is out already. What the stopped program held goes back with a reset.
        host::Reset(host::Options{});
        if (!png.empty()) {
            std::fprintf(stderr,
                         "kulvo-picture: the load stopped with run-time error %d, no "
                         "PNG written\n",
                         code);
        }
        return code;
    }

    const ImageInfo& image = LastImageInfo;
    std::printf("status=%d rows=%" PRIu32 " width=%u height=%u\n", Status, RowsDelivered,
                image.Width, image.Height);
    std::fflush(stdout);
    const bool decoded = Status == PICTURE_DECODED;
    if (png.empty()) return decoded ? 0 : EXIT_NOT_LOADED;
    // A picture whose size is known is written whatever the status: the rows delivered and,
    // where none came, the buffer as it was cleared, as the intro would show it. Without a size
    // the buffer can hold there is no picture to write.
    const uint32_t bytes = uint32_t{image.Width} * image.Height;
    const bool drawable = bytes > 0 && bytes <= PICTURE_BYTES_MAX;
    if (!decoded && !drawable) {
        std::fprintf(stderr, "kulvo-picture: %s did not load (status %d: %s), no PNG written\n",
                     file.c_str(), Status, PictureStatusText(Status));
        return EXIT_NOT_LOADED;
    }
    if (!drawable) {
        return NotWritten("no picture of " + std::to_string(image.Width) + "x" +
                          std::to_string(image.Height) + " to write to " + png);
    }
    uint8_t colours[768];
    for (int k = 0; k < 768; ++k) {
        const uint8_t v = Palette[k];
        colours[k] = host::WidenLevel(v);
    }
    os::RemoveOutputsOnSignal();
    std::string error;
    if (!WriteIndexedPngFile(png, force, image.Width, image.Height, PictureBuffer, colours,
                             &error)) {
        return NotWritten(error);
    }
    if (!decoded) {
        std::fprintf(stderr,
                     "kulvo-picture: %s did not load (status %d: %s); %s holds the picture "
                     "as far as it came (%" PRIu32 " rows)\n",
                     file.c_str(), Status, PictureStatusText(Status), png.c_str(), RowsDelivered);
        return EXIT_NOT_LOADED;
    }
    return 0;
}

}  // namespace

// Before any other start-up code of the program, some of which allocates: out of memory from
// the very start is one line and exit code 203 (as the run-time library reports a heap that
// cannot supply a block).
__attribute__((constructor(101))) static void ReportOutOfMemory() {
    os::EndOnOutOfMemory("kulvo-picture", RUN_ERROR_HEAP_OVERFLOW);
}

int main(int argc, char** argv) {
    return Main(argc, argv);
}
