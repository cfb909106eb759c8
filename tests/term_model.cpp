// The tests' model of a terminal.
#include "tests/term_model.h"

#include <zlib.h>

#include <cstring>
#include <map>

#include "platform/term/colours.h"

namespace model {

// Reads the bytes a terminal would get and keeps what it would show: an upper and a lower colour
// for each cell, sixel pixels, and one kitty picture. Feed splits the input into characters, which
// go to Put, and sequences, which go to Csi (and on to Sgr), SixelImage or KittyCommand. These
// share the cursor, where a negative row or column means unknown, and the current colours, which
// last from one Feed to the next. In strict mode the screen has a fixed size and the first error
// is kept; otherwise lines grow as text comes and errors are ignored.
uint32_t Rgb(uint32_t colour) {
    // The tags are tested before the value is taken as plain RGB. Under DEFAULT the low bit tells
    // the two defaults apart: set for the foreground, light grey, and clear for the background,
    // black.
    if ((colour & DEFAULT) != 0) return (colour & 1) != 0 ? 0xC0C0C0u : 0x000000u;
    if ((colour & INDEXED) != 0) {
        const uint8_t n = static_cast<uint8_t>(colour);
        return n < 16 ? term::ColourBasic(n) : term::Colour256(n);
    }
    if ((colour & SYSTEM) != 0) return term::ColourBasic(static_cast<uint8_t>(colour));
    return colour;
}

Terminal::Terminal(int c, int r, bool s, int cw, int ch)
    : columns(c), rows(r), cellWidth(cw), cellHeight(ch), strict(s) {
    if (strict) {
        upper.assign(static_cast<size_t>(r),
                     std::vector<uint32_t>(static_cast<size_t>(c), DEFAULT));
        lower = upper;
        // Without a cell size this is empty, and SixelImage refuses to draw.
        pixels.assign(static_cast<size_t>(c) * cw * static_cast<size_t>(r) * ch, NONE);
    } else {
        // Put appends to the last line, so a capture needs one from the start.
        upper.emplace_back();
        lower.emplace_back();
    }
}

void Terminal::Fail(const std::string& what) {
    // Only the first error is kept, since later ones may just follow from it. Fail does not stop
    // anything: a caller that cannot go on must return by itself.
    if (strict && error.empty()) error = what;
}

void Terminal::Put(bool upperFg, bool lowerFg) {
    // Reverse is applied while drawing, so fg and bg keep their own values and a colour set under
    // reverse still lands in the right one.
    const uint32_t f = reverse ? bg : fg;
    const uint32_t b = reverse ? fg : bg;
    if (!strict) {
        upper.back().push_back(upperFg ? f : b);
        lower.back().push_back(lowerFg ? f : b);
        return;
    }
    // Must come before the indexing below, where a negative row would turn into a huge size_t.
    if (row < 0 || row >= rows || column < 0 || column >= columns) {
        Fail("drawn where the cursor is not known or outside the screen");
        return;
    }
    upper[static_cast<size_t>(row)][static_cast<size_t>(column)] = upperFg ? f : b;
    lower[static_cast<size_t>(row)][static_cast<size_t>(column)] = lowerFg ? f : b;
    if (column < columns - 1) ++column;  // wrap off: the cursor stays in the last column
}

void Terminal::Sgr(const std::vector<int>& given) {
    std::vector<int> p = given;
    // A sequence without parameters means 0, a full reset.
    if (p.empty()) p.push_back(0);
    for (size_t k = 0; k < p.size(); ++k) {
        const int n = p[k];
        if (n == 0) {
            fg = DEFAULT | 1;
            bg = DEFAULT;
            reverse = false;
        } else if (n == 7) {
            reverse = true;
        } else if (n == 39 || n == 49) {
            (n == 39 ? fg : bg) = n == 39 ? DEFAULT | 1 : DEFAULT;
        } else if ((n == 38 || n == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (n == 38 ? fg : bg) =
                static_cast<uint32_t>((p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4]);
            // The form takes five parameters, 38;2;r;g;b. Four are skipped here and the loop steps
            // over the fifth, so r, g and b are not read as codes of their own.
            ++sgr24;
            k += 4;
        } else if ((n == 38 || n == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (n == 38 ? fg : bg) = INDEXED | static_cast<uint32_t>(p[k + 2]);
            ++sgr256;
            k += 2;
        } else if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47)) {
            (n < 40 ? fg : bg) = SYSTEM | static_cast<uint32_t>(n % 10);
            // The last digit is the colour: 33 is foreground 3, 44 is background 4.
            ++sgr8;
        } else if ((n >= 90 && n <= 97) || (n >= 100 && n <= 107)) {
            (n < 100 ? fg : bg) = SYSTEM | static_cast<uint32_t>(n % 10 + 8);
            // The bright colours are the upper eight of the 16: 93 gives 3 + 8 = 11, and 101 gives
            // 1 + 8 = 9.
            ++sgr16;
        } else if (strict) {
            // A 38 or 48 with too few parameters after it ends up here too.
            Fail("unexpected SGR parameter " + std::to_string(n));
            return;
        }
    }
}

void Terminal::Csi(const std::vector<int>& p, char private_, char final) {
    const int first = p.empty() ? 0 : p[0];
    if (private_ == '?') {
        if (final != 'h' && final != 'l') Fail(std::string("unexpected private sequence ") + final);
        return;  // modes: the alternate screen, the cursor, wrap, sixel scrolling
    }
    switch (final) {
        case 'H':
            // Positions count from 1, and a missing or zero one means 1: "2;5" gives row 1, column
            // 4, and no parameters give the top left. A place beyond the screen is only noticed
            // when something is drawn there.
            row = (first > 0 ? first : 1) - 1;
            column = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
            break;
        case 'C':
            if (row < 0 || column < 0) Fail("cursor moved from where it is not known");
            // No parameter or 0 moves by one cell, and the move stops at the last column.
            column += first == 0 ? 1 : first;
            if (column > columns - 1) column = columns - 1;
            break;
        case 'm': Sgr(p); break;
        case 'J':
            if (first != 2) Fail("unexpected erase");
            // Erased cells take the current background, not the default one. The lines of a
            // capture are left alone.
            for (size_t r = 0; strict && r < upper.size(); ++r) {
                std::fill(upper[r].begin(), upper[r].end(), bg);
                std::fill(lower[r].begin(), lower[r].end(), bg);
            }
            std::fill(pixels.begin(), pixels.end(), NONE);
            break;
        default: Fail(std::string("unexpected sequence ") + final);
    }
}

void Terminal::SixelImage(const std::string& body) {
    // Counted before any check, so a rejected image counts as well.
    ++images;
    if (cellWidth <= 0 || row < 0 || column < 0) {
        Fail("a sixel image where the cursor or the cell size is not known");
        return;
    }
    const int w = columns * cellWidth;
    const int h = rows * cellHeight;
    const int x0 = column * cellWidth;
    const int y0 = row * cellHeight;
    size_t i = body.find('q');
    if (i == std::string::npos) return Fail("a DCS that is not sixel");
    // Each image starts with all registers black; colours do not carry over from the image before.
    uint32_t registers[1024] = {};
    int current = 0;
    int x = 0;
    int strip = 0;
    int strips = 1;
    int declared = 0;  // the height the raster attributes give, 0 for none
    // Moves the caller's position past the digits and returns 0 when there are none.
    const auto number = [&](size_t& at) {
        int v = 0;
        while (at < body.size() && body[at] >= '0' && body[at] <= '9')
            v = v * 10 + (body[at++] - '0');
        return v;
    };
    // A character stands for six pixels, one below the other, with the lowest bit on top: '~' is
    // 126 - 63 = 63, all six, and '@' is 1, the top one. Clear bits leave the pixel as it was, so
    // several colours can be laid over one strip. What falls right of or below the screen is
    // dropped.
    const auto paint = [&](char c, int n) {
        const int bits = c - 63;
        for (int k = 0; k < n; ++k, ++x) {
            for (int b = 0; b < 6; ++b) {
                if ((bits >> b & 1) == 0) continue;
                const int px = x0 + x;
                const int py = y0 + strip * 6 + b;
                if (px < w && py < h) pixels[static_cast<size_t>(py) * w + px] = registers[current];
            }
        }
    };
    for (++i; i < body.size();) {
        const char c = body[i];
        if (c == '"') {
            ++i;
            for (int k = 0; k < 4; ++k) {
                const int v = number(i);
                if (k == 3) declared = v;
                if (i < body.size() && body[i] == ';') ++i;
            }
        } else if (c == '#') {
            // A number alone selects a register; with ";2;r;g;b" after it the register is defined
            // first and then selected.
            ++i;
            const int n = number(i);
            if (n < 0 || n >= 1024) return Fail("colour register out of range");
            if (i < body.size() && body[i] == ';') {
                int v[4] = {};
                for (int k = 0; k < 4 && i < body.size() && body[i] == ';'; ++k) {
                    ++i;
                    v[k] = number(i);
                }
                if (v[0] != 2) return Fail("a colour not in RGB");
                const auto level = [](int percent) {
                    // Percent to 0..255, rounded: 50 gives (12750 + 50) / 100 = 128.
                    return static_cast<uint32_t>((percent * 255 + 50) / 100);
                };
                registers[n] = level(v[1]) << 16 | level(v[2]) << 8 | level(v[3]);
            }
            current = n;
        } else if (c == '!') {
            ++i;
            const int n = number(i);
            if (i >= body.size()) return Fail("repeat cut off");
            paint(body[i++], n);
        } else if (c == '$') {
            // Back to the left edge of the same strip, for the next colour.
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            ++strip;
            ++strips;
            ++i;
        } else if (c >= 63 && c <= 126) {
            paint(c, 1);
            ++i;
        } else {
            return Fail("unexpected byte in a sixel image");
        }
    }
    // An image of more than one sixel row whose height (as declared, or its sixel rows) reaches
    // the last row scrolls the screen, as xterm's does; the cursor is then where the image left
    // it, which the backend does not use.
    const int height = declared > 0 ? declared : 6 * strips;
    // With 25 rows of 16 pixels the limit is 24 * 16 = 384: from the top row, a declared height of
    // 384 passes and 385 fails.
    if (strips > 1 && y0 + height > (rows - 1) * cellHeight) Fail("a sixel image scrolls");
    // Anything drawn next fails unless the cursor is placed first.
    row = -1;
    column = -1;
}

namespace {

std::vector<uint8_t> Base64(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t v = 0;
    int bits = 0;
    for (const char c : text) {
        const char* at =
            std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", c);
        // strchr also finds the closing zero of the alphabet, so a zero byte has to be ruled out
        // by itself.
        if (c == '=' || at == nullptr || c == '\0') continue;
        v = v << 6 | static_cast<uint32_t>(
                         at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast keeps the eight bits now complete; older bits above them are cut off. Bits
            // left over at the end, such as 4 of the 12 in two characters, are dropped.
            out.push_back(static_cast<uint8_t>(v >> bits));
        }
    }
    return out;
}

// A kitty command's keys: "a=T,f=24,..." by name.
std::map<std::string, std::string> Keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(at, end - at);
        const size_t eq = pair.find('=');
        // A part without '=' is ignored, and a repeated name keeps its last value.
        if (eq != std::string::npos) keys[pair.substr(0, eq)] = pair.substr(eq + 1);
        at = end + 1;
    }
    return keys;
}

}  // namespace

void Terminal::KittyCommand(const std::string& body) {
    // G<key>=<value>,...;<payload>
    const size_t semi = body.find(';');
    const std::string keyText =
        body.substr(1, semi == std::string::npos ? std::string::npos : semi - 1);
    std::map<std::string, std::string> keys = Keys(keyText);
    // Empty chunkKeys means no command is under way, so only the first chunk's keys are stored.
    if (chunkKeys.empty()) chunkKeys = keyText;
    if (semi != std::string::npos) chunks += body.substr(semi + 1);
    // Read from this chunk's own keys: the first chunk's may still say that more follows.
    if (keys["m"] == "1") return;
    // The whole command: its first chunk's keys, all the payload.
    std::map<std::string, std::string> k = Keys(chunkKeys);
    const std::vector<uint8_t> packed = Base64(chunks);
    // Cleared before any return below, so a rejected command leaves nothing behind for the next.
    chunks.clear();
    chunkKeys.clear();
    const auto num = [&](const char* name) { return k.count(name) ? std::stoi(k[name]) : 0; };
    const std::string action = k.count("a") ? k["a"] : "t";
    if (action == "d") {
        kitty.clear();
        kittyWidth = kittyHeight = 0;
        return;
    }
    if (action == "q") return;
    if (k["f"] != "24" || k["o"] != "z") return Fail("a kitty image not zlib-compressed RGB");
    const int w = num("s");
    const int h = num("v");
    std::vector<uint8_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    uLongf size = static_cast<uLongf>(raw.size());
    // The buffer holds exactly w * h RGB pixels. Longer data makes uncompress fail, and shorter
    // data leaves size below the buffer's.
    if (uncompress(raw.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        size != raw.size()) {
        return Fail("a kitty payload that does not inflate to its size");
    }
    const auto rgb = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 3;
        return uint32_t{raw[at]} << 16 | uint32_t{raw[at + 1]} << 8 | raw[at + 2];
    };
    if (action == "T") {
        if (row < 0 || column < 0) return Fail("a kitty image where the cursor is not known");
        kittyWidth = w;
        kittyHeight = h;
        kitty.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) kitty[static_cast<size_t>(y) * w + x] = rgb(x, y);
        }
        kittyColumn = column;
        kittyRow = row;
        kittyColumns = num("c");
        kittyRows = num("r");
        if (k["C"] != "1") Fail("a kitty placement that moves the cursor");
        return;
    }
    if (action == "f") {
        const int x0 = num("x");
        const int y0 = num("y");
        // Checked before any pixel is written: the part must lie inside the picture that an
        // earlier "T" stored.
        if (kitty.empty() || num("r") != 1 || x0 + w > kittyWidth || y0 + h > kittyHeight) {
            return Fail("a kitty frame that does not fit its image");
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The row length here is the whole picture's, while rgb reads by the part's own
                // width.
                kitty[static_cast<size_t>(y0 + y) * kittyWidth + x0 + x] = rgb(x, y);
            }
        }
        return;
    }
    Fail("unexpected kitty action " + action);
}

// A sequence must arrive whole in one call, as no partial one is kept for the next.
void Terminal::Feed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1B && i + 1 < s.size() && (s[i + 1] == 'P' || s[i + 1] == '_')) {
            const size_t end = s.find("\x1B\\", i + 2);
            if (end == std::string::npos) {
                Fail("a string cut off");
                return;
            }
            const std::string body = s.substr(i + 2, end - i - 2);
            if (s[i + 1] == 'P') {
                SixelImage(body);
            } else if (!body.empty() && body[0] == 'G') {
                KittyCommand(body);
            } else {
                Fail("unexpected APC");
            }
            i = end + 2;
        } else if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
            size_t j = i + 2;
            char private_ = 0;
            if (j < s.size() && s[j] == '?') private_ = s[j++];
            std::vector<int> p;
            // -1 means no digit yet, which tells an empty parameter from a missing one: ";5H"
            // gives 0 and 5, a plain "H" gives none.
            int v = -1;
            for (; j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';'); ++j) {
                if (s[j] == ';') {
                    p.push_back(v < 0 ? 0 : v);
                    v = -1;
                } else {
                    v = (v < 0 ? 0 : v * 10) + (s[j] - '0');
                }
            }
            if (v >= 0) p.push_back(v);
            if (j >= s.size()) {
                Fail("sequence cut off");
                return;
            }
            Csi(p, private_, s[j]);
            i = j + 1;
        } else if (c == 0x1B) {
            Fail("bare Esc");
            ++i;
        } else if (c == '\r') {
            column = 0;
            ++i;
        } else if (c == '\n') {
            if (!strict) {
                upper.emplace_back();
                lower.emplace_back();
            } else if (row < 0) {
                Fail("line feed where the cursor is not known");
            } else if (row == rows - 1) {
                Fail("line feed on the last row scrolls");
            } else {
                // The column stays as it is; only a carriage return sets it to 0.
                ++row;
            }
            ++i;
        } else if (s.compare(i, 3, "\xE2\x96\x80") == 0) {
            Put(true, false);
            i += 3;
        } else if (s.compare(i, 3, "\xE2\x96\x84") == 0) {
            Put(false, true);
            i += 3;
        } else if (s.compare(i, 3, "\xE2\x96\x88") == 0) {
            if (strict) Fail("a full block");
            Put(true, true);
            i += 3;
        } else if (c == ' ' || (!strict && c < 0x80)) {
            Put(false, false);  // a space, or in a capture any text: its background
            ++i;
        } else if (!strict) {
            // Any other character: its background, and its bytes passed over.
            Put(false, false);
            // Continuation bytes are skipped so that a character of several bytes takes one cell.
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        } else {
            Fail("unexpected byte");
            return;
        }
    }
}

}  // namespace model
