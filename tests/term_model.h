// A small model of a terminal, for the tests: what a terminal shows after the bytes the
// terminal backend writes (or tmux's capture of a pane prints). Cells of two pixels (half
// blocks, spaces, full blocks), the colours as they were given (24-bit, 256, the system
// colours and their bright forms), cursor positioning, and the pixels of sixel images and of
// the kitty protocol's image with its frame composition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace model {

// A colour as the terminal was told it: 0x00RRGGBB in 24-bit, or a tag with an index.
constexpr uint32_t INDEXED = 0x01000000u;  // one of the 256
constexpr uint32_t SYSTEM = 0x02000000u;   // one of the 16 system colours
constexpr uint32_t DEFAULT = 0x04000000u;  // the terminal's own background; | 1 its foreground
// The colour as xterm shows it (the default foreground light grey, the background black).
uint32_t Rgb(uint32_t colour);

class Terminal {
  public:
    // Strict: a screen of columns x rows with wrap off, where anything the backend should not
    // write (a sequence it does not use, drawing where the cursor is not known, a line feed or
    // a picture that would scroll) is an error. Not strict (a pane's capture): rows begin at
    // each line feed and grow as written, and what is not understood is passed over.
    Terminal(int columns, int rows, bool strict, int cellWidth = 0, int cellHeight = 0);
    void Feed(const std::string& bytes);

    int columns, rows;
    // The colours of each cell's upper and lower pixel, row after row (strict), or row by row.
    std::vector<std::vector<uint32_t>> upper, lower;
    // How often each form of colour was given: 24-bit, 256, 30-37/40-47, 90-97/100-107.
    int sgr24 = 0, sgr256 = 0, sgr8 = 0, sgr16 = 0;
    std::string error;  // the first fault, strict only

    // Sixel images: the screen's pixels (columns x cellWidth by rows x cellHeight), each
    // 0x00RRGGBB or NONE where no image drew; the images drawn.
    static constexpr uint32_t NONE = 0xFFFFFFFFu;
    int cellWidth, cellHeight;
    std::vector<uint32_t> pixels;
    int images = 0;

    // The kitty protocol's image 1 (width x height RGB, empty when there is none) and the
    // cells it is placed over.
    int kittyWidth = 0, kittyHeight = 0;
    std::vector<uint32_t> kitty;
    int kittyColumn = -1, kittyRow = -1, kittyColumns = 0, kittyRows = 0;

  private:
    void Fail(const std::string& what);
    void Put(bool upperFg, bool lowerFg);
    void Csi(const std::vector<int>& p, char private_, char final);
    void Sgr(const std::vector<int>& p);
    void SixelImage(const std::string& body);
    void KittyCommand(const std::string& body);

    int row = 0, column = 0;
    uint32_t fg = DEFAULT | 1, bg = DEFAULT;
    bool reverse = false;
    bool strict;
    std::string chunks;  // a kitty command's payload so far
    std::string chunkKeys;
};

}  // namespace model
