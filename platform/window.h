// The window backend: how the kulvo program starts it, and its pure pieces, kept out of the
// SDL calls so they can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace window {

struct Rect {
    int x, y, w, h;
};
// The largest 4:3 rectangle centred in a drawable of width x height pixels: the 320 x 200 mode
// filled a 4:3 monitor, so its pixels are 1.2 times as tall as they are wide.
Rect Letterbox(int width, int height);

// The PC scan codes (set 1) for a key, given as its USB HID usage (which is what SDL's scan
// codes are). Returns how many bytes were written to out (0 for keys a PC keyboard lacks).
// A release is the press code with bit 7 set, after the same E0 prefix.
int ScanCodes(uint16_t usage, bool release, uint8_t out[6]);

// ---- Command line --------------------------------------------------------------------------

// How the picture is enlarged: evenly sized pixels fitted to 4:3, or whole multiples only
// (square pixels, letterboxed).
enum class Scale { Sharp, Integer };

// Where the intro is shown: a window, or the terminal when there is no display (Either).
enum class Backend { Either, Window, Terminal };

struct Settings {
    Backend backend = Backend::Either;
    bool fullscreen = false;
    int width = 0;  // 0: the first window size is chosen from the desktop
    int height = 0;
    Scale scale = Scale::Sharp;
};

enum class Command { Run, Help, Version, Bad };
// Reads the options (argv[1] on). For Bad, message holds one line saying what is wrong.
Command ParseArguments(int argc, const char* const* argv, Settings* settings, char* message,
                       size_t size);
extern const char USAGE[];

// The first window size for a usable desktop area of width x height: 960 x 720 where that fits
// with room for the window's frame, otherwise the largest 4:3 size that does; centred in the
// area, never outside it.
Rect FirstWindow(const Rect& usable);
// A window of width x height asked for on a usable desktop area: that size where it fits with
// room for the window's frame (nine tenths of the area each way, as for the first window),
// otherwise the largest of the same shape that does (exactly 4:3 when 4:3 was asked for);
// centred in the area.
Rect FitWindow(const Rect& usable, int width, int height);

// ---- Keys ----------------------------------------------------------------------------------

// A real key is down for some time, but a host can deliver press and release together (an
// automated tap, a very quick finger): the intro, which looks at its keyboard flag once a
// frame, would then never see the press. So each key's release is held back until at least
// HOLD_NS after its press, and every later event waits behind it to keep the order.
class KeyHold {
  public:
    static constexpr uint64_t HOLD_NS = 30'000'000;  // more than one frame period (25.5 ms)
    struct Event {
        uint16_t usage;
        bool release;
    };
    // A key event at time now. Events due at once are appended to out (at most CAPACITY + 1);
    // returns how many.
    int Add(uint16_t usage, bool release, uint64_t now, Event* out);
    // The held events that have fallen due by now, appended to out; returns how many.
    int Due(uint64_t now, Event* out);
    // When the next held event falls due, or 0 when none waits.
    uint64_t NextDue() const;
    static constexpr int CAPACITY = 64;

  private:
    struct Held {
        Event event;
        uint64_t due;
    };
    uint64_t pressedAt_[512] = {};  // by usage
    Held held_[CAPACITY] = {};
    int first_ = 0;
    int count_ = 0;
};

// Whether the window can be seen, from SDL's window events.
class Visibility {
  public:
    void Shown() { hidden_ = false; }
    void Hidden() { hidden_ = true; }
    void Minimised() { minimised_ = true; }
    void Restored() { minimised_ = false; }
    bool Visible() const { return !hidden_ && !minimised_; }

  private:
    bool hidden_ = true;
    bool minimised_ = false;
};

// ---- Screenshots ---------------------------------------------------------------------------

// "kulvo-YYYYMMDD-HHMMSS.png" for the given local time, "-2", "-3" ... before the dot for the
// second and later ones of the same second. Returns false when out is too small.
bool ScreenshotName(const std::tm& when, int attempt, char* out, size_t size);
// Writes video memory (320 x 200 colour indices) with the colour table's 6-bit levels as an
// indexed PNG into directory dir under a new name for the time when, never replacing a file.
// On success path holds the file's path; on failure it holds what went wrong.
bool SaveScreenshot(const char* dir, const std::tm& when, const uint8_t* video,
                    const uint8_t* levels, char* path, size_t size);
// Where screenshots go when the current directory cannot take them: the XDG pictures
// directory (XDG_PICTURES_DIR, or as user-dirs.dirs sets it, or ~/Pictures), whether it exists
// yet or not. False when none can be named (no HOME).
bool PicturesDirectory(char* out, size_t size);
// Saves as SaveScreenshot does, in the current directory, or where that cannot take it in the
// pictures directory, made first (with any missing parents, mode 0700) when it is missing. On
// failure path holds one line naming every place tried and what went wrong there.
bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             char* path, size_t size);

// ---- The window ----------------------------------------------------------------------------

// Runs entry as the program in a real window: SDL on this thread, the program on its own, the
// timer on a third. Returns the exit code, or 1 with one line on standard error when there is
// no display or the window cannot be made; with noDisplay given, no display to open writes
// that line there instead (without "kulvo: ") and returns NO_DISPLAY.
constexpr int NO_DISPLAY = -1;
int RunInWindow(void (*entry)(), const Settings& settings, char* noDisplay = nullptr,
                size_t size = 0);

}  // namespace window
