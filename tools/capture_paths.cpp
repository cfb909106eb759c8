/*
 * Checks where the output will go before the run, and builds the frames' file names. CheckPaths
 * settles the --out directory first, because the checks of --gif and --video compare their places
 * with it by real path. Then the outputs are compared with each other, with the file the picture
 * comes from and with what already stands on disk. The first problem found ends the tool through
 * Fail or Usage, so a returned Outputs means that all checks passed. CheckPaths makes no directory
 * itself; it reports through makeOutDir that one is needed.
 */
#include "tools/capture_paths.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/os/os.h"
#include "tools/capture_exit.h"
#include "tools/decimal.h"

namespace capture {

namespace {

// The number is padded to four digits and grows beyond them: 7 gives frame-0007.png and 12345
// gives frame-12345.png. Even a 20-digit number makes 30 characters, which fit the buffer with the
// closing zero.
std::string FrameName(uint64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
    return name;
}

// The frame whose file is called name, 0 for none of the frames first to last.
uint64_t FrameNamed(const std::string& name, uint64_t first, uint64_t last) {
    const std::string prefix = "frame-";
    const std::string suffix = ".png";
    // The length test comes first: it demands at least one character between prefix and suffix,
    // and keeps the subtractions of sizes here and below from wrapping round.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    uint64_t frame = 0;
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Building the name again refuses other spellings of the same number: "frame-1.png" reads as
    // 1, but the file of frame 1 is frame-0001.png. Returning 0 for no match is unambiguous
    // because frames count from 1.
    if (!ParseDecimal(digits, last, &frame) || frame < first || FrameName(frame) != name) return 0;
    return frame;
}

// A path split into the directory it is in and its last name; trailing slashes are no name of
// their own ("a/b/" is "a" and "b").
struct Split {
    std::string directory;
    std::string name;
};

// A bare "b" gives "." and "b", and "/b" gives "/" and "b". The root itself keeps its slash and
// gives an empty name, which checkFile refuses.
Split SplitPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Results are compared as text with other real paths, so a name in the root must come out as
// "/name" and not "//name".
std::string Joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

std::string FramePath(const std::string& dir, uint64_t frame) {
    return dir + "/" + FrameName(frame);
}

Outputs CheckPaths(const Settings& s) {
    using os::CanWriteInto;
    using os::RealPath;
    Outputs o;
    // Without --picture the picture is read from the program's own file, so that is the file no
    // output may replace. When its path is empty, the comparisons with it are left out.
    const std::string program =
        s.picturePath.empty() ? os::GivenPath(os::OwnExecutablePath()) : s.picturePath;
    if (!s.picturePath.empty()) {
        int64_t size = 0;
        std::string why;
        if (!os::RegularFileSize(s.picturePath, &size, &why)) Fail(1, why);
        // At least one byte must lie at the offset: a file of 100 bytes takes 0 to 99, and an
        // empty file is refused even with the default 0.
        if (s.offset >= size) {
            Fail(1, "--offset " + std::to_string(s.offset) + " lies beyond the end of " +
                        s.picturePath + " (" + std::to_string(size) + " bytes)");
        }
    }
    if (!s.outDir.empty()) {
        const os::Kind kind = os::KindOf(s.outDir);
        if (kind != os::Kind::MISSING) {
            if (kind != os::Kind::DIRECTORY) {
                Fail(1, s.outDir + " exists and is not a directory");
            }
            if (!RealPath(s.outDir, &o.outDir))
                Fail(1, "cannot read " + s.outDir + ": " + Reason());
            if (!CanWriteInto(s.outDir)) {
                Fail(1, "cannot write into " + s.outDir + ": " + Reason());
            }
        } else {
            const Split at = SplitPath(s.outDir);
            std::string parent;
            // errno still holds KindOf's reason here, so it is tested before RealPath can change
            // it. Only a directory that is not there can be made, and only its last name: the
            // parent must exist.
            if (errno != ENOENT || at.name == "." || at.name == ".." ||
                !RealPath(at.directory, &parent) || !CanWriteInto(parent)) {
                Fail(1, "cannot create directory " + s.outDir + ": " + Reason());
            }
            o.outDir = Joined(parent, at.name);
            o.makeOutDir = true;
        }
    }
    // A file output (--gif, --video): in a directory that is there (or is the --out directory
    // to be made), and not the --out directory nor a frame's file in it.
    const auto checkFile = [&](const std::string& option, const std::string& path) {
        const Split at = SplitPath(path);
        // SplitPath drops trailing slashes, so "x/" has to be recognised from the path itself.
        if (at.name.empty() || at.name == "." || at.name == ".." || path.back() == '/') {
            Usage(option + " wants a file name, not the directory '" + path + "'");
        }
        std::string directory;
        if (RealPath(at.directory, &directory)) {
            if (!CanWriteInto(directory)) {
                Fail(1, "cannot write " + path + ": " + Reason());
            }
        } else {
            // Only the --out directory, made before the GIF is begun, may be missing.
            const int missing = errno;
            const Split up = SplitPath(at.directory);
            std::string parent;
            // With "--out new --gif new/a.gif" and no directory "new" yet, up is "." and "new",
            // and joining the real path of "." with "new" gives o.outDir, so the path is accepted.
            // Otherwise the first errno is restored, since the calls in between may have changed
            // it.
            if (missing != ENOENT || !o.makeOutDir || !RealPath(up.directory, &parent) ||
                Joined(parent, up.name) != o.outDir) {
                errno = missing;
                Fail(1, "cannot write " + path + ": " + Reason());
            }
            directory = o.outDir;
        }
        if (!s.outDir.empty()) {
            if (Joined(directory, at.name) == o.outDir) {
                Usage(option + " " + path + " is the --out directory: one file for two outputs");
            }
            // Only frames of this run count: with --start 100 --frames 50, frame-0149.png is
            // refused and frame-0150.png is not.
            const uint64_t frame =
                directory == o.outDir ? FrameNamed(at.name, s.start, LastFrame(s)) : 0;
            if (frame != 0) {
                Usage(option + " " + path + " is the file of frame " + std::to_string(frame) +
                      " in --out " + s.outDir + ": one file for two outputs");
            }
        }
    };
    const bool gifToOutput = IsStandardOutput(s.gifPath);
    if (gifToOutput && os::IsTerminal(os::STANDARD_OUTPUT)) {
        Fail(1,
             "--gif - writes the GIF to standard output, which is a terminal: send it to a "
             "file or a pipe");
    }
    if (!s.gifPath.empty() && !gifToOutput) checkFile("--gif", s.gifPath);
    if (!s.videoPath.empty()) checkFile("--video", s.videoPath);
    if (!s.gifPath.empty() && !gifToOutput && !s.videoPath.empty() &&
        os::SameTarget(s.gifPath, s.videoPath)) {
        Usage("--gif " + s.gifPath + " and --video " + s.videoPath + ": one file for two outputs");
    }
    // A directory still to be made holds no files yet, so there is nothing in it to replace or to
    // be linked elsewhere.
    if (!s.outDir.empty() && !o.makeOutDir) {
        const std::pair<const char*, const std::string*> files[] = {{"--gif", &s.gifPath},
                                                                    {"--video", &s.videoPath}};
        for (uint64_t frame = s.start; frame <= LastFrame(s); ++frame) {
            const std::string path = FramePath(s.outDir, frame);
            const std::string refused = os::RefuseOutput(path, s.force);
            if (!refused.empty()) Fail(1, refused);
            if (!program.empty() && os::SameTarget(path, program)) {
                Fail(1, path + " is the file the picture is read from");
            }
            // Through a link, where names alone do not tell.
            for (const auto& [option, file] : files) {
                if (!file->empty() && !IsStandardOutput(*file) && os::SameTarget(path, *file)) {
                    Usage(std::string(option) + " " + *file + " is the file of frame " +
                          std::to_string(frame) + " in --out " + s.outDir +
                          ": one file for two outputs");
                }
            }
        }
    }
    for (const std::string& path : {s.gifPath, s.videoPath}) {
        if (path.empty() || IsStandardOutput(path)) continue;
        // Tested apart from RefuseOutput, so that --force does not lift it.
        if (!program.empty() && os::SameTarget(path, program)) {
            Fail(1, path + " is the file the picture is read from");
        }
        const std::string refused = os::RefuseOutput(path, s.force);
        if (!refused.empty()) Fail(1, refused);
    }
    return o;
}

}  // namespace capture
