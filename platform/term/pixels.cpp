// The terminal's answers, the choice, and the two ways of drawing in pixels.
#include "platform/term/pixels.h"

#include <zlib.h>

#include <cstring>

namespace term {

// Finds out from a terminal's replies whether it can show real pixels, then turns 320 x 200
// indexed frames into escape sequences for it. AnswerFilter lifts the replies out of the typed
// bytes, and Choose and MakeGrid turn them into a drawing method and a cell size. Sixel and Kitty
// each need a Resize before Frame has anything to draw. Both keep the colours they last sent in
// shown_, so that a Frame appends just what changed to the caller's string. Writing that string to
// the terminal is left to the caller.
const char QUESTIONS[] =
    "\x1B[?1;1;0S\x1B[?2;1;0S\x1B[?2;4;0S\x1B_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1B\\\x1B[c";
const char KITTY_DELETE[] = "\x1B_Ga=d,d=I,i=1,q=2\x1B\\";

namespace {

constexpr uint8_t ESC = 0x1B;
// Marks a pixel not yet sent. Colours are 0x00RRGGBB, so none of them can equal it.
constexpr uint32_t UNSET = 0xFFFFFFFFu;

// Digits come out lowest first and are then copied in reverse: 305 is stored as 5, 0, 3. The do
// loop runs at least once, so 0 gives "0". A negative value is written as 0, since a minus sign
// has no place in these sequences. Twelve places are enough for the ten digits of the largest
// uint32_t.
void AppendNumber(std::string& out, int v) {
    char digits[12];
    int n = 0;
    uint32_t u = v < 0 ? 0u : static_cast<uint32_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (n > 0) out += digits[--n];
}

// Takes row and column from 0, while the terminal counts from 1: the top left cell, 0 and 0,
// becomes ESC [ 1 ; 1 H.
void MoveTo(int row, int column, std::string& out) {
    out += "\x1B[";
    AppendNumber(out, row + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
}

// The source pixel an output pixel of the sharp scaler shows most of.
int Nearest(const scale::Tap& t) {
    // The weight belongs to the pixel after from: with from 7, a weight of 200 gives 8 and a
    // weight of 100 gives 7.
    return t.weight >= 128 ? t.from + 1 : t.from;
}

}  // namespace

// ---- The answers --------------------------------------------------------------------------------

size_t AnswerFilter::Feed(const uint8_t* bytes, size_t n, uint8_t* keys) {
    // A state machine on count_: 0 is outside a sequence, 1 holds Esc, 2 holds Esc and [ or _, and
    // from 3 on the bytes have the start of an answer and are no longer passed on as keys. Since a
    // call ends with either nothing or at least 3 bytes held, that last state alone carries over
    // to the next read.
    size_t out = 0;
    // Runs only with at most 2 bytes held, and those were read in this same call, so keys never
    // receives more than n bytes.
    const auto passOn = [&] {
        for (size_t k = 0; k < count_; ++k) keys[out++] = held_[k];
        count_ = 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (count_ == 0) {
            if (b == ESC) {
                held_[count_++] = b;
            } else {
                keys[out++] = b;
            }
            continue;
        }
        if (count_ == 1) {
            // Once the attributes have come no kitty answer can follow, so Esc _ is then passed on
            // at once as Alt with _.
            if (b == '[' || (b == '_' && !answers_.attributes)) {
                held_[count_++] = b;
            } else {
                passOn();
                // Needed because the byte may itself be an Esc that opens an answer: in Esc Esc [
                // ? the first Esc goes out as a key and the second starts the match again. The
                // index cannot wrap below 0, because the held Esc was read earlier in this call.
                --i;  // this byte begins afresh
            }
            continue;
        }
        if (count_ == 2) {
            if ((held_[1] == '[' && b == '?') || (held_[1] == '_' && b == 'G')) {
                held_[count_++] = b;
            } else {
                passOn();
                --i;
            }
            continue;
        }
        if (count_ == sizeof held_) {
            count_ = 0;  // longer than any answer: not one, and dropped
            continue;
        }
        held_[count_++] = b;
        if (held_[1] == '[') {
            if (b >= 0x40 && b <= 0x7E) {
                // Take reads the final byte from the end of held_, so it must run before count_ is
                // cleared.
                Take();
                count_ = 0;
            } else if (!((b >= '0' && b <= '9') || b == ';')) {
                count_ = 0;  // not an answer's form: dropped
            }
        } else if (b == '\\' && held_[count_ - 2] == ESC) {
            Take();
            count_ = 0;
        }
    }
    // What only begins like an answer is a key (Esc alone, or Alt with [).
    if (count_ <= 2) passOn();
    return out;
}

// Reads the whole sequence in held_ and notes what it says. Forms it does not know change nothing,
// though Feed has already taken them out of the keys.
void AnswerFilter::Take() {
    if (held_[1] == '_') {
        // ESC _ G <keys> ; <message> ESC backslash
        const char* text = reinterpret_cast<const char*>(held_);
        // The search stops before the closing Esc and backslash, so the three bytes compared lie
        // within what was read. An error message in place of OK leaves kitty false.
        for (size_t k = 3; k + 3 < count_; ++k) {
            if (std::memcmp(text + k, ";OK", 3) == 0) answers_.kitty = true;
        }
        return;
    }
    int p[8] = {};
    int count = 0;
    // A v of -1 means no digit yet. An empty parameter before a ';' counts as 0, while an empty
    // one at the end is not counted. ESC [ ? 2 ; 0 ; 800 ; 480 S gives p = 2, 0, 800, 480 and a
    // count of 4.
    int v = -1;
    for (size_t k = 3; k + 1 < count_; ++k) {
        const uint8_t c = held_[k];
        if (c == ';') {
            if (count < 8) p[count++] = v < 0 ? 0 : v;
            v = -1;
        } else if (v < 100000) {
            v = (v < 0 ? 0 : v * 10) + (c - '0');
        }
    }
    if (v >= 0 && count < 8) p[count++] = v;
    const uint8_t final = held_[count_ - 1];
    if (final == 'c') {
        answers_.attributes = true;
        // Starts at 1 because the first parameter is the terminal's class, not a feature: in ? 62
        // ; 4 c it is the second number that means sixel.
        for (int k = 1; k < count; ++k) answers_.sixel = answers_.sixel || p[k] == 4;
    } else if (final == 'S' && count >= 3 && p[1] == 0) {
        if (p[0] == 1) answers_.registers = p[2];
        // The area now is asked first, the largest second: the answers come in that order.
        if (p[0] == 2 && count >= 4 && answers_.width == 0) {
            answers_.width = p[2];
            answers_.height = p[3];
        } else if (p[0] == 2 && count >= 4) {
            answers_.maxWidth = p[2];
            answers_.maxHeight = p[3];
        }
    }
}

Pixels Choose(const Answers& answers) {
    if (answers.sixel) return Pixels::SIXEL;
    if (answers.kitty) return Pixels::KITTY;
    return Pixels::BLOCKS;
}

CellGrid MakeGrid(int columns, int rows, int windowWidth, int windowHeight,
                  const Answers& answers) {
    // Width and height each fall back to the sixel area on their own. The division drops the
    // remainder, so a few border pixels do no harm: 1285 pixels over 80 columns give 16. A size
    // that is still unknown stays 0, for which Sixel draws nothing and Kitty assumes a cell shape.
    CellGrid g;
    g.columns = columns;
    g.rows = rows;
    if (columns <= 0 || rows <= 0) return g;
    const int w = windowWidth > 0 ? windowWidth : answers.width;
    const int h = windowHeight > 0 ? windowHeight : answers.height;
    g.cellWidth = w / columns;
    g.cellHeight = h / rows;
    return g;
}

// ---- Sixel --------------------------------------------------------------------------------------

Sixel::Sixel() : plan_(std::make_unique<scale::Plan>()) {}
Sixel::~Sixel() = default;

void Sixel::Resize(const CellGrid& grid, int maxWidth, int maxHeight, int registers) {
    grid_ = grid;
    registers_ = registers > 0 ? registers : 256;
    area_ = {0, 0, 0, 0};
    // A last row below the first makes Frame do nothing, so each early return below leaves the
    // object idle until a usable size comes.
    lastRow_ = -1;
    bandWidth_ = 0;
    shown_.clear();
    const int cw = grid.cellWidth;
    const int ch = grid.cellHeight;
    if (cw <= 0 || ch <= 0 || grid.columns <= 0 || grid.rows < 2) return;
    int w = grid.columns * cw;
    int h = (grid.rows - 1) * ch;
    if (maxWidth > 0 && w > maxWidth) w = maxWidth;
    if (maxHeight > 0 && h > maxHeight) h = maxHeight;
    if (w > scale::MAX_SIDE) w = scale::MAX_SIDE;
    if (h > scale::MAX_SIDE) h = scale::MAX_SIDE;
    area_ = scale::Area(scale::Mode::SHARP, w, h);
    if (area_.w <= 0 || area_.h <= 0) return;
    scale::MakePlan(area_.w, area_.h, *plan_);
    // The images must start and end on cell borders, since the cursor can only be placed on cells:
    // the start is rounded down and the end up. With cells 10 wide and a picture from 45 to 755,
    // left_ is 4, right is 76 and a band is 720 pixels wide, from 40 to 760. The rows below are
    // rounded in the same way.
    left_ = area_.x / cw;
    const int right = (area_.x + area_.w + cw - 1) / cw;
    bandWidth_ = (right - left_) * cw;
    firstRow_ = area_.y / ch;
    lastRow_ = (area_.y + area_.h + ch - 1) / ch - 1;
    const size_t pixels = static_cast<size_t>(lastRow_ - firstRow_ + 1) *
                          static_cast<size_t>(bandWidth_) * static_cast<size_t>(ch);
    // Filled with a value no colour has, so the first Frame finds each band changed and sends it
    // all.
    shown_.assign(pixels, UNSET);
    next_.assign(pixels, 0);
    bits_.assign(static_cast<size_t>(bandWidth_), 0);
}

void Sixel::Frame(const uint8_t* video, const uint32_t colours[256], std::string& out) {
    if (lastRow_ < firstRow_) return;
    const int cw = grid_.cellWidth;
    const int ch = grid_.cellHeight;
    const size_t bandPixels = static_cast<size_t>(bandWidth_) * static_cast<size_t>(ch);
    for (int r = firstRow_; r <= lastRow_; ++r) {
        uint32_t* band = &next_[static_cast<size_t>(r - firstRow_) * bandPixels];
        for (int y = 0; y < ch; ++y) {
            // The pixel row within the picture. It falls outside where the first or last cell row
            // reaches past the picture, and those pixels become black: with cells 20 high and a
            // picture starting at 30, the first 10 lines of row 1 are margin.
            const int sy = r * ch + y - area_.y;
            uint32_t* line = band + static_cast<size_t>(y) * static_cast<size_t>(bandWidth_);
            if (sy < 0 || sy >= area_.h) {
                std::memset(line, 0, static_cast<size_t>(bandWidth_) * sizeof(uint32_t));
                continue;
            }
            const uint8_t* source = video + Nearest(plan_->rows[sy]) * scale::SOURCE_WIDTH;
            for (int x = 0; x < bandWidth_; ++x) {
                const int sx = left_ * cw + x - area_.x;
                line[x] =
                    sx < 0 || sx >= area_.w ? 0 : colours[source[Nearest(plan_->columns[sx])]];
            }
        }
        uint32_t* was = &shown_[static_cast<size_t>(r - firstRow_) * bandPixels];
        // Resolved colours are compared, not indices, so a palette change alone redraws the rows
        // it touches, and an index change between equal colours redraws none.
        if (std::memcmp(band, was, bandPixels * sizeof(uint32_t)) == 0) continue;
        // Must come before Band, which reads its pixels from shown_.
        std::memcpy(was, band, bandPixels * sizeof(uint32_t));
        Band(r, out);
    }
}

// Works in two passes: the first gives each pixel a register and writes the colour definitions,
// the second writes the pixels in strips 6 high, one register after another. The definitions thus
// stand ahead of all the pixel data that uses them.
void Sixel::Band(int row, std::string& out) {
    const int ch = grid_.cellHeight;
    const size_t bandPixels = static_cast<size_t>(bandWidth_) * static_cast<size_t>(ch);
    const uint32_t* band = &shown_[static_cast<size_t>(row - firstRow_) * bandPixels];
    MoveTo(row, left_, out);
    // Transparent where no colour sets a bit: the rows of the last sixel below the cell row are
    // left as they are.
    out += "\x1BP9;1q\"1;1;";
    AppendNumber(out, bandWidth_);
    out += ';';
    AppendNumber(out, ch);
    // The colours of the band, each a register, in the order first met.
    constexpr int MAX_REGISTERS = 1024;
    uint32_t table[MAX_REGISTERS];
    int used = 0;
    // Resize makes registers_ at least 1, so at least one register is defined before the
    // nearest-colour search below can run.
    const int limit = registers_ < MAX_REGISTERS ? registers_ : MAX_REGISTERS;
    const auto registerOf = [&](uint32_t c) {
        for (int k = used - 1; k >= 0; --k) {
            if (table[k] == c) return k;
        }
        if (used < limit) {
            table[used] = c;
            out += '#';
            AppendNumber(out, used);
            out += ";2;";
            // Sixel colours are percentages, rounded here to the nearest: 255 gives 100 and 128
            // gives 50.
            AppendNumber(out, static_cast<int>((((c >> 16) & 255) * 100 + 127) / 255));
            out += ';';
            AppendNumber(out, static_cast<int>((((c >> 8) & 255) * 100 + 127) / 255));
            out += ';';
            AppendNumber(out, static_cast<int>(((c & 255) * 100 + 127) / 255));
            return used++;
        }
        // More colours than registers: the nearest one defined.
        int best = 0;
        int bestDistance = 1 << 30;
        for (int k = 0; k < used; ++k) {
            int d = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int e = static_cast<int>((table[k] >> shift) & 255) -
                              static_cast<int>((c >> shift) & 255);
                d += e * e;
            }
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        return best;
    };
    // Registers by pixel, defined as they are first met.
    std::vector<uint16_t> regs(bandPixels);
    // No pixel equals UNSET, so the first one always looks up its register. After that, a run of
    // one colour costs a single lookup.
    uint32_t last = UNSET;
    int lastReg = 0;
    for (size_t k = 0; k < bandPixels; ++k) {
        if (band[k] != last) {
            last = band[k];
            lastReg = registerOf(last);
        }
        regs[k] = static_cast<uint16_t>(lastReg);
    }
    // Rounded up: a cell 20 high takes 4 strips, the last with 2 pixel rows and its other four
    // bits left clear.
    const int strips = (ch + 5) / 6;
    // Where in the sixel row each register's pixels begin and end.
    std::vector<int> from(static_cast<size_t>(used));
    std::vector<int> to(static_cast<size_t>(used));
    for (int s = 0; s < strips; ++s) {
        const int y0 = 6 * s;
        const int y1 = y0 + 6 < ch ? y0 + 6 : ch;
        // A start at bandWidth_ marks a register with no pixel in this strip, which is then
        // skipped.
        std::fill(from.begin(), from.end(), bandWidth_);
        std::fill(to.begin(), to.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const uint16_t* line = &regs[static_cast<size_t>(y) * static_cast<size_t>(bandWidth_)];
            for (int x = 0; x < bandWidth_; ++x) {
                const size_t reg = line[x];
                if (x < from[reg]) from[reg] = x;
                if (x + 1 > to[reg]) to[reg] = x + 1;
            }
        }
        bool first = true;
        for (int reg = 0; reg < used; ++reg) {
            const int begin = from[static_cast<size_t>(reg)];
            if (begin >= bandWidth_) continue;
            int end = 0;
            for (int x = begin; x < to[static_cast<size_t>(reg)]; ++x) {
                uint8_t bits = 0;
                for (int y = y0; y < y1; ++y) {
                    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(bandWidth_) +
                                      static_cast<size_t>(x);
                    // The top row of the strip is bit 0. Pixels in its first and third rows give 1
                    // + 4 = 5, sent as 63 + 5 = 68, the letter D.
                    if (regs[at] == reg) bits = static_cast<uint8_t>(bits | 1u << (y - y0));
                }
                bits_[static_cast<size_t>(x)] = bits;
                if (bits != 0) end = x + 1;
            }
            // '$' goes back to the left edge of the same strip, so the next colour is laid over
            // the ones before it.
            if (!first) out += '$';
            first = false;
            out += '#';
            AppendNumber(out, reg);
            // '?' is 63, a sixel with no bits, used to step over the columns before the first
            // pixel. A repeat such as !4? takes 3 characters, so it pays from 4 columns on.
            if (begin > 3) {
                out += '!';
                AppendNumber(out, begin);
                out += '?';
            } else {
                out.append(static_cast<size_t>(begin), '?');
            }
            for (int x = begin; x < end;) {
                const uint8_t bits = bits_[static_cast<size_t>(x)];
                int n = 1;
                while (x + n < end &&
                       bits_[static_cast<size_t>(x) + static_cast<size_t>(n)] == bits)
                    ++n;
                const char c = static_cast<char>(63 + bits);
                if (n > 3) {
                    out += '!';
                    AppendNumber(out, n);
                    out += c;
                } else {
                    out.append(static_cast<size_t>(n), c);
                }
                x += n;
            }
        }
        // '-' moves down to the next strip, so none is written after the last.
        if (s + 1 < strips) out += '-';
    }
    out += "\x1B\\";
}

// ---- Kitty --------------------------------------------------------------------------------------

namespace {

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t CHUNK = 4096;  // base64 bytes a command at most, as the protocol asks

// A command with keys and the RGB pixels, compressed and in chunks.
void Send(const std::string& keys, const uint32_t* rgb, int stride, const view::Rect& r,
          std::string& out) {
    std::vector<uint8_t> raw(static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * 3);
    size_t k = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            const uint32_t c =
                rgb[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
            raw[k++] = static_cast<uint8_t>(c >> 16);
            raw[k++] = static_cast<uint8_t>(c >> 8);
            raw[k++] = static_cast<uint8_t>(c);
        }
    }
    // The bound covers data that does not shrink. compress2 then sets size to the length really
    // used, and the base64 loop must go by that, not by packed.size().
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        return;
    }
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = packed[i];
        const uint32_t b = i + 1 < size ? packed[i + 1] : 0;
        const uint32_t c = i + 2 < size ? packed[i + 2] : 0;
        // Three bytes become four characters of 6 bits each, with '=' for those that hold no data:
        // a lone last byte 0x4D gives TQ==.
        const uint32_t v = a << 16 | b << 8 | c;
        text += BASE64[v >> 18 & 63];
        text += BASE64[v >> 12 & 63];
        text += i + 1 < size ? BASE64[v >> 6 & 63] : '=';
        text += i + 2 < size ? BASE64[v & 63] : '=';
    }
    // CHUNK is a multiple of 4, so a cut never splits a base64 group. The last chunk is marked
    // m=0, which tells the terminal that the data is complete.
    for (size_t at = 0; at < text.size(); at += CHUNK) {
        const bool more = at + CHUNK < text.size();
        out += "\x1B_G";
        if (at == 0) {
            out += keys;
            out += ',';
        }
        out += more ? "m=1;" : "m=0;";
        out.append(text, at, CHUNK);
        out += "\x1B\\";
    }
}

// Writes the comma first, so keys must already hold at least one key.
void AppendKey(std::string& keys, const char* name, int v) {
    keys += ',';
    keys += name;
    keys += '=';
    AppendNumber(keys, v);
}

}  // namespace

void Kitty::Resize(const CellGrid& grid) {
    grid_ = grid;
    placed_ = false;
    // A width of 0 makes Frame draw nothing, which is what a grid without cells leaves behind.
    cells_ = {0, 0, 0, 0};
    if (grid.columns <= 0 || grid.rows <= 0) return;
    // Where the cell's pixels are not known, a cell is taken as twice as tall as wide.
    const int cw = grid.cellWidth > 0 && grid.cellHeight > 0 ? grid.cellWidth : 1;
    const int ch = grid.cellWidth > 0 && grid.cellHeight > 0 ? grid.cellHeight : 2;
    const view::Rect area = scale::Area(scale::Mode::SHARP, grid.columns * cw, grid.rows * ch);
    // Rounded to whole cells, kept between 1 and the grid, then centred. On 80 x 24 cells of
    // unknown size, an area of 64 x 48 gives 64 columns and 24 rows, starting at column 8.
    int c = (area.w + cw / 2) / cw;
    int r = (area.h + ch / 2) / ch;
    c = c < 1 ? 1 : (c > grid.columns ? grid.columns : c);
    r = r < 1 ? 1 : (r > grid.rows ? grid.rows : r);
    cells_ = {(grid.columns - c) / 2, (grid.rows - r) / 2, c, r};
}

void Kitty::Frame(const uint8_t* video, const uint32_t colours[256], std::string& out) {
    if (cells_.w <= 0) return;
    constexpr int W = scale::SOURCE_WIDTH;
    constexpr int H = scale::SOURCE_HEIGHT;
    std::vector<uint32_t> rgb(static_cast<size_t>(W) * H);
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = colours[video[k]];
    const view::Rect whole{0, 0, W, H};
    if (!placed_) {
        MoveTo(cells_.y, cells_.x, out);
        // C=1 keeps the cursor from moving, so the picture may use the last row, which Sixel has
        // to leave free. The keys s and v give the size of the data, c and r the cells it is
        // scaled to.
        std::string keys = "a=T,f=24,o=z,i=1,p=1,q=2,C=1";
        AppendKey(keys, "s", W);
        AppendKey(keys, "v", H);
        AppendKey(keys, "c", cells_.w);
        AppendKey(keys, "r", cells_.h);
        Send(keys, rgb.data(), W, whole, out);
        placed_ = true;
        shown_ = std::move(rgb);
        return;
    }
    // The rectangles that changed: for each band of 8 pixel rows, the columns from its first
    // changed pixel to its last; bands with the same columns joined.
    std::string parts;
    int runTop = -1;
    view::Rect run{0, 0, 0, 0};
    // Sends the open run, if there is one, into parts instead of out, so that its length can still
    // be weighed against a whole frame. r=1 edits the existing frame instead of adding another.
    const auto flush = [&] {
        if (runTop < 0) return;
        std::string keys = "a=f,f=24,o=z,i=1,r=1,q=2";
        AppendKey(keys, "x", run.x);
        AppendKey(keys, "y", run.y);
        AppendKey(keys, "s", run.w);
        AppendKey(keys, "v", run.h);
        Send(keys, rgb.data(), W, run, parts);
        runTop = -1;
    };
    // Must divide the frame height, since the loop over y has no other bound: 200 / 8 is 25 bands.
    constexpr int BAND = 8;
    for (int y0 = 0; y0 < H; y0 += BAND) {
        int first = W;
        int last = -1;
        for (int y = y0; y < y0 + BAND; ++y) {
            const size_t base = static_cast<size_t>(y) * W;
            for (int x = 0; x < W; ++x) {
                if (rgb[base + static_cast<size_t>(x)] == shown_[base + static_cast<size_t>(x)]) {
                    continue;
                }
                if (x < first) first = x;
                if (x > last) last = x;
            }
        }
        if (last < 0) {
            flush();
            continue;
        }
        // An unchanged band closes the run, so an open one always ends right above y0. Changes in
        // columns 10 to 19 of the bands at 40 and 48 become one rectangle, x 10, y 40, 10 wide and
        // 16 high.
        if (runTop >= 0 && run.x == first && run.w == last - first + 1) {
            run.h += BAND;
            continue;
        }
        flush();
        runTop = y0;
        run = {first, y0, last - first + 1, BAND};
    }
    flush();
    if (parts.empty()) return;
    std::string all;
    // The sizes written out here must agree with W and H.
    Send("a=f,f=24,o=z,i=1,r=1,q=2,x=0,y=0,s=320,v=200", rgb.data(), W, whole, all);
    out += all.size() < parts.size() ? all : parts;
    // Holds for either choice, since the rectangles and the whole frame both lead to the same
    // image.
    shown_ = std::move(rgb);
}

}  // namespace term
