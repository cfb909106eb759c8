// Writes an 8-bit palette image through libpng, rows top to bottom, straight to a descriptor
// through a buffer of its own, so that every failed write is seen with its reason.
#include "tools/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/safe_output.h"

namespace {

struct Sink {
    int fd;
    int error;          // errno of the first failed write, 0 while all is well
    char message[128];  // libpng's own word on what failed
    size_t used;
    uint8_t bytes[32768];
};

bool Drain(Sink* sink) {
    size_t done = 0;
    while (done < sink->used) {
        const ssize_t n = write(sink->fd, sink->bytes + done, sink->used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    sink->used = 0;
    return true;
}

void Put(png_structp png, png_bytep data, png_size_t length) {
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    while (length > 0) {
        const size_t n = std::min(length, sizeof sink->bytes - sink->used);
        std::memcpy(sink->bytes + sink->used, data, n);
        sink->used += n;
        data += n;
        length -= n;
        if (sink->used == sizeof sink->bytes && !Drain(sink)) png_error(png, "write failed");
    }
}

void Flush(png_structp) {}

void Error(png_structp png, png_const_charp message) {
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (sink != nullptr) std::snprintf(sink->message, sizeof sink->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}
void Warning(png_structp, png_const_charp) {}

// How the pixels given are laid out: as the PNG stores them, or 32-bit words 0x00RRGGBB that
// libpng takes apart into red, green and blue bytes.
enum class Layout { AS_STORED, WORDS };

// Encodes rows of rowBytes bytes each to fd; colours is the palette of a palette image, or
// nullptr.
bool Encode(int fd, uint32_t width, uint32_t height, int colourType, const png_color* colours,
            size_t rowBytes, const uint8_t* pixels, std::string* why,
            Layout layout = Layout::AS_STORED) {
    static thread_local Sink sink;
    sink.fd = fd;
    sink.error = 0;
    sink.used = 0;
    sink.message[0] = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool created = info != nullptr;
    bool ok = created;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, Put, Flush);
        png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (colours != nullptr) png_set_PLTE(png, info, colours, 256);
        png_write_info(png, info);
        if (layout == Layout::WORDS) {
            // A word's bytes in memory: blue, green, red, unused on a little-endian host;
            // unused, red, green, blue on a big-endian one.
            if constexpr (std::endian::native == std::endian::little) {
                png_set_bgr(png);
                png_set_filler(png, 0, PNG_FILLER_AFTER);
            } else {
                png_set_filler(png, 0, PNG_FILLER_BEFORE);
            }
        }
        for (uint32_t y = 0; y < height; ++y) {
            png_write_row(png, const_cast<png_bytep>(pixels + y * rowBytes));
        }
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    if (ok) ok = Drain(&sink);
    if (!ok) {
        *why = sink.error != 0        ? std::strerror(sink.error)
               : !created             ? "out of memory"
               : sink.message[0] != 0 ? sink.message
                                      : "the PNG encoder failed";
    }
    return ok;
}

}  // namespace

bool WriteIndexedPng(int fd, uint32_t width, uint32_t height, const uint8_t* pixels,
                     const uint8_t* palette, std::string* why) {
    png_color colours[256];
    for (int k = 0; k < 256; ++k) {
        colours[k].red = palette[3 * k];
        colours[k].green = palette[3 * k + 1];
        colours[k].blue = palette[3 * k + 2];
    }
    return Encode(fd, width, height, PNG_COLOR_TYPE_PALETTE, colours, width, pixels, why);
}

bool WriteIndexedPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                         const uint8_t* pixels, const uint8_t* palette, std::string* error) {
    OutputFile out;
    if (!BeginOutput(path, &out, error)) return false;
    std::string why;
    if (!WriteIndexedPng(out.fd, width, height, pixels, palette, &why)) {
        AbandonOutput(&out);
        *error = "cannot write " + path + ": " + why;
        return false;
    }
    return CommitOutput(&out, force, error);
}

bool WriteRgbaPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                      const uint8_t* pixels, std::string* error) {
    OutputFile out;
    if (!BeginOutput(path, &out, error)) return false;
    std::string why;
    if (!Encode(out.fd, width, height, PNG_COLOR_TYPE_RGB_ALPHA, nullptr, size_t{width} * 4, pixels,
                &why)) {
        AbandonOutput(&out);
        *error = "cannot write " + path + ": " + why;
        return false;
    }
    return CommitOutput(&out, force, error);
}

bool WriteRgbPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                     const uint32_t* pixels, std::string* error) {
    OutputFile out;
    if (!BeginOutput(path, &out, error)) return false;
    std::string why;
    if (!Encode(out.fd, width, height, PNG_COLOR_TYPE_RGB, nullptr, size_t{width} * 4,
                reinterpret_cast<const uint8_t*>(pixels), &why, Layout::WORDS)) {
        AbandonOutput(&out);
        *error = "cannot write " + path + ": " + why;
        return false;
    }
    return CommitOutput(&out, force, error);
}
