// Writes PNG files with zlib's deflate and nothing else: the signature, IHDR, an optional
// PLTE and pHYs, the image data in IDAT chunks of up to 32 KiB and IEND, straight to a
// descriptor through a buffer of its own, so that every failed write is seen with its reason.
// The same writer on every target, so that a picture is the same file wherever it is saved.
#include "tools/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/os.h"

namespace {

// Turns a picture held in memory into a PNG stream, sent to a descriptor, to a new file or to the
// end of a byte vector. The public functions pack their arguments into an Image, and Encode does
// the rest for all of them: header chunks first, then row by row through Row, Filter and deflate,
// then IEND. Finished pieces go through Writer, which adds the chunk framing and buffers the bytes
// until Drain hands them on. The first step that fails stops the ones after it, and Encode then
// picks the reason to report.
constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t COLOUR_RGB = 2;
constexpr uint8_t COLOUR_PALETTE = 3;
constexpr uint8_t COLOUR_RGBA = 6;
constexpr size_t IDAT_BYTES = 32768;

// PNG stores its integers high byte first whatever the machine's own order: a length of 13 becomes
// 00 00 00 0D.
void PutBig(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// Collects output in a 32 KiB buffer and passes it on when full. Nothing drains it on destruction,
// so the last bytes arrive only if the user calls Drain, as Encode does after IEND. The descriptor
// or vector is borrowed and stays the caller's.
class Writer {
  public:
    explicit Writer(int fd) : fd_(fd), bytes_(32768) {}
    // Into memory: appended to *memory.
    explicit Writer(std::vector<uint8_t>* memory) : memory_(memory), bytes_(32768) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // errno of the first failed write, 0 while all is well.
    int Error() const { return error_; }

    bool Put(const uint8_t* data, size_t n) { return Write(data, n); }
    // One chunk: length, type, data, and the CRC of type and data.
    bool Chunk(const char* type, const uint8_t* data, size_t n) {
        uint8_t head[8];
        PutBig(head, static_cast<uint32_t>(n));
        std::memcpy(head + 4, type, 4);
        // The CRC leaves the length out, so it starts at head + 4.
        uLong crc = crc32(0, head + 4, 4);
        // For a null buffer zlib's crc32 returns its starting value, which would discard the CRC
        // of the type. IEND has no data and passes nullptr, hence the test.
        if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
        uint8_t tail[4];
        PutBig(tail, static_cast<uint32_t>(crc));
        return Write(head, 8) && Write(data, n) && Write(tail, 4);
    }
    bool Drain() {
        if (memory_ != nullptr) {
            memory_->insert(memory_->end(), bytes_.data(), bytes_.data() + used_);
        } else if (!os::WriteOutput(fd_, bytes_.data(), used_)) {
            // errno is taken at once, before another call can change it. The bytes stay counted in
            // used_.
            error_ = errno;
            return false;
        }
        used_ = 0;
        return true;
    }

  private:
    // Splits data at the buffer's end. With 32,760 bytes held and 20 to add, 8 fill the buffer, it
    // is drained, and the other 12 start it anew. With n of 0 data is not touched, so it may be
    // null.
    bool Write(const uint8_t* data, size_t n) {
        while (n > 0) {
            const size_t k = std::min(n, bytes_.size() - used_);
            std::memcpy(bytes_.data() + used_, data, k);
            used_ += k;
            data += k;
            n -= k;
            if (used_ == bytes_.size() && !Drain()) return false;
        }
        return error_ == 0;
    }
    int fd_ = -1;
    std::vector<uint8_t>* memory_ = nullptr;
    int error_ = 0;
    size_t used_ = 0;
    std::vector<uint8_t> bytes_;
};

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. For 10, 20
// and 10 the estimate is 20, so b is returned. Ties go to a, then b; a decoder repeats the same
// choice, so the order of the tests is part of the format.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters row (n bytes, bpp bytes a pixel) against the row above into out[0] (the filter type)
// and out[1..n]. A palette image is stored unfiltered; a full-colour one takes, row by row, the
// filter whose output has the smallest sum of magnitudes, as encoders usually do.
void Filter(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, bool adaptive,
            uint8_t* out, uint8_t* trial) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    if (!adaptive) return;
    uint64_t best = 0;
    // A byte counts by its distance from zero as a signed value, so 200 counts as 56. This first
    // sum is for the unfiltered row, the one the four filters have to beat.
    for (size_t k = 0; k < n; ++k) best += row[k] < 128 ? row[k] : 256 - row[k];
    for (uint8_t type = 1; type <= 4; ++type) {
        uint64_t sum = 0;
        for (size_t k = 0; k < n; ++k) {
            // The left neighbour is the same channel one pixel back, hence bpp and not 1. Pixels
            // left of the row count as zero.
            const uint8_t a = k >= bpp ? row[k - bpp] : 0;
            const uint8_t b = above[k];
            const uint8_t c = k >= bpp ? above[k - bpp] : 0;
            uint8_t predicted = 0;
            switch (type) {
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                // The sum is taken as int, so 200 and 100 give 150 and do not wrap before the
                // halving.
                case 3: predicted = static_cast<uint8_t>((a + b) / 2); break;
                default: predicted = Paeth(a, b, c); break;
            }
            // The difference wraps modulo 256, which a decoder undoes by adding: 5 less a
            // prediction of 10 is stored as 251 and counts as 5.
            const uint8_t v = static_cast<uint8_t>(row[k] - predicted);
            trial[k] = v;
            sum += v < 128 ? v : 256 - v;
        }
        // Only a strictly smaller sum wins, so a tie keeps the lower type. Two RGB pixels of 100
        // and 101 in each channel under a zero row sum to 600 unfiltered and 303 with type 1; type
        // 4 also reaches 303 and is not taken.
        if (sum < best) {
            best = sum;
            out[0] = type;
            std::memcpy(out + 1, trial, n);
        }
    }
}

// How the pixels given are laid out: as the PNG stores them, or 32-bit words 0x00RRGGBB.
enum class Layout { AS_STORED, WORDS };

// A view of the caller's data: the palette, pixels and title are not copied and must last until
// Encode returns.
struct Image {
    uint32_t width;
    uint32_t height;
    uint8_t colourType;
    const uint8_t* palette;  // 768 bytes for a palette image, else nullptr
    const uint8_t* pixels;
    Layout layout;
    uint32_t aspectX;  // pixel aspect for pHYs; 1:1 writes none
    uint32_t aspectY;
    const std::string* title = nullptr;  // for a tEXt chunk, when not empty
};

// Text as Latin-1, which tEXt holds: UTF-8 decoded, a dash beyond Latin-1 as "-", any other
// character beyond it as "?".
std::string Latin1(const std::string& text) {
    std::string out;
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<uint8_t>(text[k]);
        // The lead byte's high bits give the sequence length. A stray continuation byte matches
        // none of them and is taken alone.
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 1;
        // A sequence cut off by the end of the text is taken as a single byte, so the loop below
        // never reads past the end.
        if (k + length > text.size()) length = 1;
        // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0x1F, leaving 3, and the
        // next byte makes it 0xE9.
        uint32_t code = length == 1 ? c : c & (0x3Fu >> (length - 1));
        for (size_t n = 1; n < length; ++n)
            code = code << 6 | (static_cast<uint8_t>(text[k + n]) & 0x3Fu);
        k += length;
        // Without this a lone byte such as 0xE9 would pass the range test below as if it had been
        // decoded.
        if (length == 1 && c >= 0x80) code = '?';
        if (code >= 0x2010 && code <= 0x2015) code = '-';
        // A zero would be mistaken for the separator that tEXt puts between keyword and text, so
        // it becomes "?" too.
        out.push_back(static_cast<char>(code < 0x100 && code != 0 ? code : '?'));
    }
    return out;
}

size_t BytesPerPixel(uint8_t colourType) {
    return colourType == COLOUR_PALETTE ? 1 : colourType == COLOUR_RGB ? 3 : 4;
}

// The image's row y as the PNG stores it.
const uint8_t* Row(const Image& image, uint32_t y, uint8_t* scratch) {
    // Stored pixels are returned in place without a copy. Words are unpacked into scratch, which
    // must hold three bytes a pixel and is overwritten by the next call.
    if (image.layout == Layout::AS_STORED) {
        return image.pixels + size_t{y} * image.width * BytesPerPixel(image.colourType);
    }
    const uint32_t* words =
        reinterpret_cast<const uint32_t*>(image.pixels) + size_t{y} * image.width;
    for (uint32_t x = 0; x < image.width; ++x) {
        scratch[3 * x] = static_cast<uint8_t>(words[x] >> 16);
        scratch[3 * x + 1] = static_cast<uint8_t>(words[x] >> 8);
        scratch[3 * x + 2] = static_cast<uint8_t>(words[x]);
    }
    return scratch;
}

bool Encode(Writer& out, const Image& image, std::string* why) {
    const size_t bpp = BytesPerPixel(image.colourType);
    const size_t rowBytes = size_t{image.width} * bpp;
    // The row above starts as zeros, which is what PNG prescribes for filtering the first row.
    std::vector<uint8_t> scratch(rowBytes), above(rowBytes, 0), trial(rowBytes);
    std::vector<uint8_t> filtered(rowBytes + 1);
    std::vector<uint8_t> idat(IDAT_BYTES);

    uint8_t header[13];
    PutBig(header, image.width);
    PutBig(header + 4, image.height);
    header[8] = 8;  // bits a sample
    header[9] = image.colourType;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    // The order matters: IHDR must come first, and PLTE and pHYs must precede the image data.
    bool ok = out.Put(SIGNATURE, sizeof SIGNATURE) && out.Chunk("IHDR", header, sizeof header);
    if (ok && image.palette != nullptr) ok = out.Chunk("PLTE", image.palette, 768);
    if (ok && image.title != nullptr && !image.title->empty()) {
        // The zero byte is added as a string of its own, since a literal would end at it.
        const std::string text = "Title" + std::string(1, '\0') + Latin1(*image.title);
        ok = out.Chunk("tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    if (ok && image.aspectX != image.aspectY) {
        uint8_t phys[9];
        PutBig(phys, image.aspectX);
        PutBig(phys + 4, image.aspectY);
        phys[8] = 0;  // the unit is unknown: only the aspect ratio is meant
        ok = out.Chunk("pHYs", phys, sizeof phys);
    }

    z_stream z = {};
    // If a header chunk failed, deflateInit is not run and started stays false, so deflateEnd is
    // skipped below.
    const bool started = ok && deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    const char* failure = ok && !started ? "out of memory" : nullptr;
    ok = ok && started;
    z.next_out = idat.data();
    z.avail_out = static_cast<uInt>(idat.size());
    // Runs deflate until it has taken all the input, or with Z_FINISH until the stream ends,
    // sending an IDAT chunk whenever idat is full. Chunk borders therefore have nothing to do with
    // rows.
    auto pump = [&](int flush) {
        for (;;) {
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR) {
                failure = "the PNG encoder failed";
                return false;
            }
            if (z.avail_out == 0 || (flush == Z_FINISH && result == Z_STREAM_END)) {
                const size_t n = idat.size() - z.avail_out;
                // The stream can end with nothing left to send, and then no empty chunk is
                // written.
                if (n > 0 && !out.Chunk("IDAT", idat.data(), n)) return false;
                z.next_out = idat.data();
                z.avail_out = static_cast<uInt>(idat.size());
                if (result == Z_STREAM_END) return true;
                continue;
            }
            // Z_BUF_ERROR also arrives here and is no failure without Z_FINISH: it only says that
            // a call made after a full buffer found nothing more to do.
            if (z.avail_in == 0) return flush != Z_FINISH || result == Z_STREAM_END;
        }
    };
    const bool adaptive = image.colourType != COLOUR_PALETTE;
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        const uint8_t* row = Row(image, y, scratch.data());
        Filter(row, above.data(), rowBytes, bpp, adaptive, filtered.data(), trial.data());
        // The raw row is kept, not the filtered one, and only after Filter has used the previous
        // row. Palette rows are never predicted, so they need no copy.
        if (adaptive) std::memcpy(above.data(), row, rowBytes);
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        // pump returns true only once the row is consumed, so filtered can be reused for the next
        // one.
        ok = pump(Z_NO_FLUSH);
    }
    if (ok) ok = pump(Z_FINISH);
    // Frees zlib's state after a failure as well, whenever it was set up.
    if (started) deflateEnd(&z);
    if (ok) ok = out.Chunk("IEND", nullptr, 0) && out.Drain();
    // A failed write comes first, because it also makes pump return false without setting failure.
    if (!ok) {
        *why = out.Error() != 0     ? std::strerror(out.Error())
               : failure != nullptr ? failure
                                    : "the PNG encoder failed";
    }
    return ok;
}

bool Encode(int fd, const Image& image, std::string* why) {
    Writer out(fd);
    return Encode(out, image, why);
}

bool WriteFile(const std::string& path, bool force, const Image& image, std::string* error) {
    os::OutputFile out;
    if (!os::BeginOutput(path, &out, error)) return false;
    std::string why;
    // Encode gives only the bare reason, so the path is added here, while BeginOutput and
    // CommitOutput receive error directly. force matters only at the commit, after the whole
    // picture is encoded.
    if (!Encode(out.fd, image, &why)) {
        os::AbandonOutput(&out);
        *error = "cannot write " + path + ": " + why;
        return false;
    }
    return os::CommitOutput(&out, force, error);
}

}  // namespace

bool WriteIndexedPng(int fd, uint32_t width, uint32_t height, const uint8_t* pixels,
                     const uint8_t* palette, std::string* why, uint32_t aspectX, uint32_t aspectY) {
    return Encode(
        fd, {width, height, COLOUR_PALETTE, palette, pixels, Layout::AS_STORED, aspectX, aspectY},
        why);
}

bool WriteRgbPng(int fd, uint32_t width, uint32_t height, const uint32_t* pixels,
                 std::string* why) {
    // The cast only lets the words travel in Image's byte pointer; Layout::WORDS makes Row cast
    // them back.
    return Encode(fd,
                  {width, height, COLOUR_RGB, nullptr, reinterpret_cast<const uint8_t*>(pixels),
                   Layout::WORDS, 1, 1},
                  why);
}

bool WriteIndexedPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                         const uint8_t* pixels, const uint8_t* palette, std::string* error) {
    return WriteFile(path, force,
                     {width, height, COLOUR_PALETTE, palette, pixels, Layout::AS_STORED, 1, 1},
                     error);
}

bool WriteRgbaPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                      const uint8_t* pixels, std::string* error) {
    return WriteFile(path, force,
                     {width, height, COLOUR_RGBA, nullptr, pixels, Layout::AS_STORED, 1, 1}, error);
}

bool WriteRgbPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                     const uint32_t* pixels, std::string* error) {
    return WriteFile(path, force,
                     {width, height, COLOUR_RGB, nullptr, reinterpret_cast<const uint8_t*>(pixels),
                      Layout::WORDS, 1, 1},
                     error);
}

void IndexedPngBytes(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* palette,
                     const std::string& title, std::vector<uint8_t>* bytes) {
    Writer out(bytes);
    Image image{width, height, COLOUR_PALETTE, palette, pixels, Layout::AS_STORED, 1, 1};
    // Only the address is stored, which is enough because title outlives the call to Encode.
    image.title = &title;
    std::string why;
    Encode(out, image, &why);
}

void RgbPngBytes(uint32_t width, uint32_t height, const uint32_t* pixels, const std::string& title,
                 std::vector<uint8_t>* bytes) {
    Writer out(bytes);
    Image image{
        width,         height, COLOUR_RGB, nullptr, reinterpret_cast<const uint8_t*>(pixels),
        Layout::WORDS, 1,      1};
    image.title = &title;
    std::string why;
    Encode(out, image, &why);
}
