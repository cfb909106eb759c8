// Real pixels in a terminal, as pure pieces: the questions asked of the terminal and the
// reading of its answers, the choice they lead to, and the two ways of drawing a frame in
// pixels: sixel images, one a cell row, and the kitty graphics protocol's image, changed in
// place by its frame composition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/geometry.h"
#include "platform/view/scale.h"

namespace term {

// How the picture is drawn: half blocks (or spaces) in colour, sixel images, or the kitty
// graphics protocol's image.
enum class Pixels : uint8_t { BLOCKS, SIXEL, KITTY };

// The questions, asked once at the start: the number of sixel colour registers and the
// sixel drawing area now and at most (XTSMGRAPHICS), the kitty protocol's query (a 1 x 1 image that
// is not kept), and last the primary device attributes, which every terminal answers, so that its
// answer says all the others have come.
extern const char QUESTIONS[];

// What the terminal said.
struct Answers {
    bool attributes = false;  // the primary device attributes came: nothing else will
    bool sixel = false;       // they include 4
    bool kitty = false;       // the kitty query was answered OK
    int registers = 0;        // sixel colour registers; 0: not said
    int width = 0;            // the sixel drawing area in pixels now; 0: not said
    int height = 0;
    int maxWidth = 0;  // the largest it can be; 0: not said
    int maxHeight = 0;
};

// Takes the terminal's answers out of what it sends: bytes in, answers noted, every other
// byte (the keys typed meanwhile) passed on. An answer cut between two reads is held until
// its end comes; bytes that only begin like one (Esc, Esc [) at the end of a read are passed
// on, as a key would be.
class AnswerFilter {
  public:
    // Reads n bytes; the others are appended to keys (at most n). Returns how many.
    size_t Feed(const uint8_t* bytes, size_t n, uint8_t* keys);
    const Answers& Got() const { return answers_; }

  private:
    void Take();
    Answers answers_;
    uint8_t held_[256] = {};
    size_t count_ = 0;  // bytes in held_
};

// The choice by the answers: sixel where the attributes include 4, kitty where its query was
// answered OK, otherwise blocks. A terminal that speaks both gets sixel, the form more of them
// draw in full.
Pixels Choose(const Answers& answers);

// The terminal's size as the picture in pixels needs it: cells, and the pixels of a cell
// (0 where not known).
struct CellGrid {
    int columns = 0;
    int rows = 0;
    int cellWidth = 0;
    int cellHeight = 0;
};
// The pixel size of a cell from the terminal's own figures: the window's pixel size
// (TIOCGWINSZ, which may count a border) or, where that is 0, the sixel drawing area, each
// divided by the cells.
CellGrid MakeGrid(int columns, int rows, int windowWidth, int windowHeight, const Answers& answers);

// Sixel pictures. The picture is fitted 4:3 by the sharp scaler's plan to the cells' pixels
// but the last row (an image that reaches it scrolls the screen), within the drawing area,
// and drawn as one image a cell row: only the rows whose pixels changed (the colours
// included) are sent again. Each image's colour registers are the colours of the frame's
// colour table it shows; where the sharp scaler blends two source pixels, the nearer one is
// shown, since a register holds a colour of the table.
class Sixel {
  public:
    Sixel();
    ~Sixel();
    // The terminal's grid and the drawing area's limit (0: none); everything is drawn afresh.
    void Resize(const CellGrid& grid, int maxWidth, int maxHeight, int registers);
    // The picture's place in pixels, from the top left of the screen.
    view::Rect Area() const { return area_; }
    // Appends what draws video (320 x 200 indices) through colours (0x00RRGGBB) where it
    // differs from what was drawn before.
    void Frame(const uint8_t* video, const uint32_t colours[256], std::string& out);

  private:
    void Band(int row, std::string& out);
    CellGrid grid_;
    view::Rect area_{0, 0, 0, 0};
    int left_ = 0;  // the first cell column of the images
    int bandWidth_ = 0;
    int firstRow_ = 0;
    int lastRow_ = -1;
    int registers_ = 256;
    std::unique_ptr<scale::Plan> plan_;
    std::vector<uint32_t> shown_;  // the images' pixels as last sent, band after band
    std::vector<uint32_t> next_;
    std::vector<uint8_t> bits_;
};

// The kitty graphics protocol. The 320 x 200 frame is sent as RGB, zlib-compressed, and placed
// over the picture's cells 4:3, the terminal scaling it; later frames replace only the
// rectangles that changed, by the protocol's frame composition onto the image's one frame, or
// the whole frame when that codes shorter.
class Kitty {
  public:
    // The terminal's grid; everything is drawn afresh.
    void Resize(const CellGrid& grid);
    // The picture's cells.
    view::Rect Cells() const { return cells_; }
    void Frame(const uint8_t* video, const uint32_t colours[256], std::string& out);

  private:
    CellGrid grid_;
    view::Rect cells_{0, 0, 0, 0};
    bool placed_ = false;
    std::vector<uint32_t> shown_;  // 320 x 200 RGB as last sent
};

// Ends the kitty picture: its image deleted.
extern const char KITTY_DELETE[];

}  // namespace term
