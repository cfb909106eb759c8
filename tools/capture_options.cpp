/*
 * Turns the command line into a Settings value, or ends the tool with a message when it cannot.
 * ParseArguments walks the arguments once, checking each value by itself as it is read, and then
 * checks what depends on more than one option, since options may come in any order. Usage and Fail
 * do not return, so code after a failed check can count on the value being good. An option given
 * twice keeps its last value. Nothing here looks at the files that are named; only the form of
 * their names is judged.
 */
#include "tools/capture_options.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os/os.h"
#include "platform/view/scale.h"
#include "tools/capture_exit.h"
#include "tools/decimal.h"

namespace capture {

namespace {

// The limits in this text are written out by hand, as they are in the messages of ParseArguments,
// while the checks use constants such as MAX_FRAMES and scale::MAX_SIDE. A changed limit has to be
// changed in all of these places.
const char* const USAGE =
    "Usage: kulvo-capture [--start N] --frames M|--seconds S [--out DIR [--rgb]] [--gif FILE]\n"
    "                     [--video FILE [--fps R] [--crf N]] [--size WIDTHxHEIGHT]\n"
    "                     [--picture FILE [--offset N]] [--force]\n"
    "\n"
    "Runs the intro headless in virtual time, exactly as it starts, runs and ends, and records\n"
    "M of the frames it shows from frame N on. Esc is pressed right after the last of them.\n"
    "\n"
    "  --start N        the first frame recorded, 1 to 1000000 (default 1); the frames before\n"
    "                   it run in virtual time and are not written\n"
    "  --frames M       frames to record, 1 to 1000000 (frame k is the intro's k-th frame)\n"
    "  --seconds S      instead of --frames: every frame that begins within S seconds (whole\n"
    "                   or with up to three decimals) of the first, by the intro's exact\n"
    "                   timing of 51 x 596 / 1193182 s a frame: 30 seconds are 1178 frames\n"
    "  --out DIR        write DIR/frame-0001.png, DIR/frame-0002.png, ...: 320x200 indexed\n"
    "                   PNGs whose palette is the colour table at that frame, named by the\n"
    "                   intro's frame numbers (--start 100 writes frame-0100.png first); DIR\n"
    "                   is created if it does not exist (its parent must)\n"
    "  --gif FILE       write the frames as one looping animated GIF at the intro's rate\n"
    "                   (about 39.25 frames a second): each frame stores only what changed.\n"
    "                   --gif - writes it to standard output (a pipe or a file, not a\n"
    "                   terminal) once it is whole; ./- names a file called -\n"
    "  --video FILE     write the frames as one video at the intro's exact rate (51 timer\n"
    "                   ticks a frame, about 39.2546 frames a second), its kind by FILE's\n"
    "                   ending: .mkv lossless (FFV1, RGB: every frame as its PNG), .mp4\n"
    "                   H.264 in 4:2:0 for players and video sites, .webm VP9 in 4:2:0.\n"
    "                   320x200 shown at 4:3 without --size; 1440x1080 is what video sites\n"
    "                   expect of 4:3 (.mp4 and .webm want an even width and height; FFmpeg\n"
    "                   takes at most 16384x16128). A size whose recording would need more\n"
    "                   memory than there is is refused before anything is made. The video\n"
    "                   carries a title, the date and kulvo-capture's version\n"
    "  --fps R          the video at R frames a second, a whole number or a fraction such\n"
    "                   as 60000/1001 (1 to 1000): each of its frames shows the intro's frame\n"
    "                   on screen at that moment, exactly. .mp4 keeps R exactly; .mkv and\n"
    "                   .webm store times to the millisecond\n"
    "  --crf N          the quality of .mp4 (0 to 51, default 18) or .webm (0 to 63,\n"
    "                   default 24): lower is better and larger\n"
    "  --size WxH       record at W x H pixels (for instance 640x480) as the window shows the\n"
    "                   intro: at 4:3, every row as tall as the next, only the edges\n"
    "                   blended, letterboxed when W x H is not 4:3; W and H from 1 to 16384.\n"
    "                   Frames stay indexed, with the frame's own colours (the 256 most used\n"
    "                   when blending makes more), unless --rgb. Without it frames are\n"
    "                   320x200, as in video memory\n"
    "  --rgb            write the PNG frames as 24-bit RGB: at --size, the scaler's output\n"
    "                   with every blend kept and black bars, as the window shows it; without\n"
    "                   --size, video memory through the colour table. Needs --out; a GIF\n"
    "                   stays indexed\n"
    "  --picture FILE   show the GIF stream in FILE instead of the one attached to the\n"
    "                   program, as if the program file held it\n"
    "  --offset N       where that stream begins in FILE (default 0)\n"
    "  --force          replace frame files, a GIF or a video that already exist; without\n"
    "                   it the tool stops before running if any file it would write is there\n"
    "  --version        show the version\n"
    "  --help           show this text\n"
    "\n"
    "At least one of --out, --gif and --video is needed, and no file may be named for two\n"
    "outputs (the GIF as a frame's file, say, by whatever path). Every output is checked before\n"
    "anything is made or run. Every file is written under a temporary name beside it and takes\n"
    "its own name only once it is whole; a file that cannot be finished leaves nothing behind,\n"
    "and what was there before stays. A name that is a symbolic link is written through: the\n"
    "file its links finally name is replaced (or made), the links stay. Targets that are not\n"
    "regular files, or links to them (devices, FIFOs, sockets, terminals, directories), are\n"
    "refused, with --force too.\n"
    "\n"
    "On a terminal a line on standard error shows the progress: the frames done, the\n"
    "percentage, the frames a second and the time left.\n"
    "\n"
    "Exit status: 0 when every frame was written; 1 when a file could not be written, the\n"
    "intro stopped on its own (a run-time error: no GIF or video is left) or the video would\n"
    "not fit in memory; 2 for a wrong command line (a size the video's kind cannot take too),\n"
    "and for --video where this build has no video.\n"
    "SIGINT, SIGTERM and SIGHUP end it as they always do, without leaving an unfinished file.\n";

}  // namespace

// The name that stands for standard output, as --gif's value.
bool IsStandardOutput(const std::string& path) {
    // Only the bare dash counts: "./-" is an ordinary file name, and an empty path (no --gif
    // given) is not standard output either.
    return path == "-";
}

// The flags below record which options were seen, because the values alone do not tell: a rate
// given with --fps may equal the default. The milliseconds of --seconds are turned into frames
// only after the loop, once it is certain that --frames was not given too.
Settings ParseArguments(const std::vector<std::string>& argv) {
    const int argc = static_cast<int>(argv.size());
    Settings s;
    bool framesGiven = false;
    bool secondsGiven = false;
    bool rateGiven = false;
    uint64_t millis = 0;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        std::string value;
        bool inlineValue = false;
        // Both "--size 640x480" and "--size=640x480" are taken. The split is at the first '=', so
        // "--out=a=b" names the directory "a=b". An argument that does not begin with "--" is left
        // whole.
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // Gives the option's value, from behind the '=' or from the next argument. In the second
        // case k moves on, so the loop does not read the value as an option; call it once for each
        // option. The next argument is taken whatever it looks like: "--gif -" works this way, and
        // "--out --force" names a directory "--force". An inline value may be empty, as in
        // "--out=", which callers have to refuse themselves.
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (k + 1 >= argc) Usage(arg + " needs a value");
            return argv[++k];
        };
        // Without this check "--force=no" would switch force on, as the text behind the '=' would
        // be dropped unseen.
        auto noValue = [&] {
            if (inlineValue) Usage(arg + " takes no value");
        };
        // Acts as soon as it is reached: a mistake before it has already ended the tool, and
        // whatever follows it is not looked at.
        if (arg == "--help" || arg == "-h") {
            noValue();
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            noValue();
            // The name and the version are joined as adjacent string literals, so KULVO_VERSION
            // must be defined as a quoted string.
            std::puts("kulvo-capture " KULVO_VERSION);
            std::exit(0);
        } else if (arg == "--frames") {
            const std::string v = takeValue();
            // Zero is within ParseDecimal's limit and has to be refused separately; LastFrame
            // counts on at least one frame.
            if (!ParseDecimal(v, MAX_FRAMES, &s.frames) || s.frames == 0) {
                Usage("--frames wants a whole number from 1 to 1000000, not '" + v + "'");
            }
            framesGiven = true;
        } else if (arg == "--start") {
            const std::string v = takeValue();
            // The start and the count are limited separately, so the last frame can be as high as
            // 1000000 + 1000000 - 1 = 1999999.
            if (!ParseDecimal(v, MAX_FRAMES, &s.start) || s.start == 0) {
                Usage("--start wants a whole number from 1 to 1000000, not '" + v + "'");
            }
        } else if (arg == "--seconds") {
            const std::string v = takeValue();
            // The order matters: millis is used only once ParseSeconds has succeeded. Comparing
            // the frames rather than the seconds holds --seconds to the same limit as --frames.
            if (!ParseSeconds(v, &millis) || millis == 0 || FramesWithin(millis) > MAX_FRAMES) {
                Usage(
                    "--seconds wants a number of seconds above 0 (at most three decimals) "
                    "that the 1000000 frames of --frames cover, not '" +
                    v + "'");
            }
            secondsGiven = true;
        } else if (arg == "--fps") {
            const std::string v = takeValue();
            if (!ParseRate(v, &s.rate)) {
                Usage(
                    "--fps wants frames a second from 1 to 1000, a whole number or a fraction "
                    "such as 60000/1001, not '" +
                    v + "'");
            }
            rateGiven = true;
        } else if (arg == "--out") {
            s.outDir = os::GivenPath(takeValue());
            // Catches "--out=" and an empty quoted argument. An empty outDir means further down
            // that --out was not given, so letting it through would drop the option silently. The
            // same holds for the paths of --gif, --video and --picture.
            if (s.outDir.empty()) Usage("--out wants a directory");
        } else if (arg == "--gif") {
            s.gifPath = os::GivenPath(takeValue());
            if (s.gifPath.empty()) Usage("--gif wants a file name");
        } else if (arg == "--video") {
            s.videoPath = os::GivenPath(takeValue());
            if (s.videoPath.empty()) Usage("--video wants a file name");
            // Tested before the file ending, since "-" has none and would otherwise get the
            // message about endings instead of the real reason.
            if (IsStandardOutput(s.videoPath)) {
                Usage(
                    "--video -: a video cannot go to standard output, its file is written back "
                    "into as it ends; name a file");
            }
            if (!video::Available()) {
                // Fail with status 2 instead of Usage: the command line may be right, so pointing
                // at --help would not serve the user.
                Fail(2, "--video: this kulvo-capture was built without FFmpeg's libraries");
            }
            // The kind is kept in the settings because the checks after the loop of --fps, --crf
            // and the size depend on it. It stays NONE when there is no --video.
            s.videoKind = video::KindOf(s.videoPath);
            if (s.videoKind == video::Kind::NONE) {
                Usage("--video wants a file ending in .mkv, .mp4 or .webm, not '" + s.videoPath +
                      "'");
            }
        } else if (arg == "--crf") {
            const std::string v = takeValue();
            uint64_t crf = 0;
            // With everything but digits ruled out here, a failure of ParseDecimal below is taken
            // to mean a number over 1000. So 5000 is stored as 1001 and refused after the loop,
            // when the kind of video is known. A minus sign is refused too, which keeps -1 free to
            // mean that no --crf was given.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) {
                Usage("--crf wants a whole number, not '" + v + "'");
            }
            // Any whole number, so that one too large is told the range of its kind.
            s.crf = ParseDecimal(v, 1000, &crf) ? static_cast<int>(crf) : 1001;
        } else if (arg == "--picture") {
            s.picturePath = os::GivenPath(takeValue());
            if (s.picturePath.empty()) Usage("--picture wants a file name");
        } else if (arg == "--offset") {
            const std::string v = takeValue();
            uint64_t offset = 0;
            if (!ParseDecimal(v, INT32_MAX, &offset)) {
                Usage("--offset wants a byte position from 0 to 2147483647, not '" + v + "'");
            }
            s.offset = static_cast<int64_t>(offset);
            // Zero is both the default and a valid position, so this flag is what lets "--offset
            // 0" without --picture be refused.
            s.offsetGiven = true;
        } else if (arg == "--size") {
            const std::string v = takeValue();
            const size_t x = v.find('x');
            uint64_t w = 0;
            uint64_t h = 0;
            // The missing 'x' has to be tested first: npos + 1 wraps round to 0, and the whole
            // text would be read as the height. Only a small 'x' separates the two numbers. In
            // "640x480x2" the height would be "480x2", which is no decimal number.
            if (x == std::string::npos || !ParseDecimal(v.substr(0, x), scale::MAX_SIDE, &w) ||
                !ParseDecimal(v.substr(x + 1), scale::MAX_SIDE, &h) || w == 0 || h == 0) {
                Usage("--size wants WIDTHxHEIGHT, each from 1 to 16384, not '" + v + "'");
            }
            s.width = static_cast<int>(w);
            s.height = static_cast<int>(h);
        } else if (arg == "--force") {
            noValue();
            s.force = true;
        } else if (arg == "--rgb") {
            noValue();
            s.rgb = true;
        } else {
            // Names the argument as it was typed, since arg has lost whatever stood behind an '='.
            // Words that belong to no option end up here too.
            Usage("unknown argument '" + argv[k] + "'");
        }
    }
    if (framesGiven && secondsGiven) Usage("--frames and --seconds say the same: give one");
    if (!framesGiven && !secondsGiven) Usage("--frames M or --seconds S is needed");
    // Exactly one of the two was given at this point, so s.frames is not overwritten. For 30
    // seconds millis is 30000, which comes to 1178 frames: frame 1178 begins after 1177 x 30396 /
    // 1193182, about 29.98 seconds, and the next one after 30.
    if (secondsGiven) s.frames = FramesWithin(millis);
    if (rateGiven && s.videoKind == video::Kind::NONE) Usage("--fps goes with --video");
    if (s.outDir.empty() && s.gifPath.empty() && s.videoPath.empty()) {
        Usage("nothing to write: give --out, --gif or --video");
    }
    // Negative means that --crf was not given, so 0, a valid quality, has to pass this test.
    if (s.crf >= 0) {
        if (s.videoKind == video::Kind::NONE) Usage("--crf goes with --video");
        if (s.videoKind == video::Kind::MKV)
            Usage("--crf goes with .mp4 or .webm: .mkv is lossless");
        // The range depends on the kind: 60 is good for .webm, which goes up to 63, and too large
        // for .mp4, which ends at 51.
        if (s.crf > video::MaxCrf(s.videoKind)) {
            Usage("--crf wants 0 to " + std::to_string(video::MaxCrf(s.videoKind)) + " for " +
                  s.videoPath);
        }
    }
    if (s.videoKind != video::Kind::NONE) {
        // Done after the loop because --size may follow --video. Without --size it is the default
        // 320x200 that is checked. An empty answer means that the size is accepted.
        const std::string refused = video::SizeRefused(s.videoKind, s.width, s.height);
        if (!refused.empty()) Usage("--video " + s.videoPath + " " + refused);
    }
    if (s.offsetGiven && s.picturePath.empty()) Usage("--offset goes with --picture");
    if (s.rgb && s.outDir.empty()) Usage("--rgb goes with --out: a GIF holds 256 colours a frame");
    return s;
}

}  // namespace capture
