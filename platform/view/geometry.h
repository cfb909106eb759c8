// Where the 320 x 200 picture goes, as pure functions: the one 4:3 area (scale::Area in
// scale.h, with the whole-multiple way beside it) and the size of a window on a desktop.
#pragma once

namespace view {

struct Rect {
    int x, y, w, h;
};

// The first window size for a usable desktop area of width x height: 960 x 720 where that fits
// with room for the window's frame, otherwise the largest 4:3 size that does; centred in the
// area, never outside it.
Rect FirstWindow(const Rect& usable);
// A window of width x height asked for on a usable desktop area: that size where it fits with
// room for the window's frame (nine tenths of the area each way, as for the first window),
// otherwise the largest of the same shape that does (exactly 4:3 when 4:3 was asked for);
// centred in the area.
Rect FitWindow(const Rect& usable, int width, int height);
// The window to open: FitWindow for a size asked for (width 0 for none), FirstWindow without
// one; where the usable area is not known (null), the size asked for or 960 x 720 as it is.
Rect StartWindow(const Rect* usable, int width, int height);

}  // namespace view
