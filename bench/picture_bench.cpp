// Decoding time of the picture loader beside giflib on the same files and the same work: the
// first image of each file, read from its name. giflib opens the file and reads records up to
// the first image, then that image's lines (DGifGetLine), as the loader stops after its first
// image too. The files: the attached title picture, the real encoders' test GIFs, and a
// 250 x 256 picture of random pixels, which LZW cannot compress. Both sides take turns, round
// after round; min and median per file are printed with giflib's time over ours (above 1 means
// the loader is faster).
// Usage: picture_bench [ROUNDS]   (15 by default)
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tools/gif_encoder.h"

namespace {

namespace fs = std::filesystem;

std::array<uint8_t, PICTURE_BUFFER_BYTES> Picture;
std::vector<uint8_t> Lines;  // giflib's first image, row after row

// The loader reads the program's own file: the virtual PC is set up once per file, with that
// file as the program, so that only the load itself is timed.
void UseAsProgram(const std::string& path) {
    host::Options options;
    options.programPath = path;
    host::Reset(options);
    PictureBuffer = Picture.data();
    RowSink = DeliverRow;
}

bool Kulvo(const std::string&) {
    return LoadAttachedPicture(ProgramPath(), 0) == PICTURE_DECODED;
}

// giflib's reading of the first image: the records before it, its descriptor and its lines,
// each put in its place (interlaced rows too).
bool Giflib(const std::string& path) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) return false;
    bool decoded = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(file, &type) != GIF_OK) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file, &code, &block) != GIF_OK) break;
            while (block != nullptr) {
                if (DGifGetExtensionNext(file, &block) != GIF_OK) break;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(file) != GIF_OK) break;
        const int width = file->Image.Width, height = file->Image.Height;
        Lines.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        decoded = true;
        if (file->Image.Interlace) {
            static constexpr int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && decoded; ++pass) {
                for (int y = START[pass]; y < height && decoded; y += STEP[pass]) {
                    decoded =
                        DGifGetLine(file, &Lines[static_cast<size_t>(y) * width], width) == GIF_OK;
                }
            }
        } else {
            for (int y = 0; y < height && decoded; ++y) {
                decoded =
                    DGifGetLine(file, &Lines[static_cast<size_t>(y) * width], width) == GIF_OK;
            }
        }
        break;
    }
    DGifCloseFile(file, &error);
    return decoded;
}

// A picture that does not compress: random pixels over all 256 colours.
std::string WriteNoise(const fs::path& dir) {
    constexpr uint16_t WIDTH = 250, HEIGHT = 256;
    std::mt19937 random(1996);
    std::vector<uint8_t> pixels(WIDTH * HEIGHT);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
    std::array<uint8_t, 768> palette{};
    for (size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<uint8_t>(k / 3);
    const gif::Bytes bytes = gif::WriteGif87(WIDTH, HEIGHT, palette.data(), pixels.data());
    const fs::path path = dir / "noise.gif";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

double Seconds(bool (*decode)(const std::string&), const std::string& path, int times, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < times; ++k) ok = decode(path) && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::Rounds(argc, argv, "picture_bench");
    if (rounds == 0) return 2;
    const fs::path dir =
        fs::temp_directory_path() / ("kulvo-picture-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::pair<std::string, std::string>> files = {{"title", KULVO_TITLE_GIF},
                                                              {"noise", WriteNoise(dir)}};
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(KULVO_SOURCE_DIR "/tests/data/gif")) {
        if (entry.path().extension() == ".gif") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) files.emplace_back(p.stem().string(), p.string());

    std::printf("%d rounds; time per decode of the first image, in microseconds\n", rounds);
    std::printf("%-32s %10s %10s %10s %10s %7s %7s\n", "file", "kulvo min", "median", "giflib min",
                "median", "ratio", "(med)");
    int failures = 0;
    for (const auto& [name, path] : files) {
        // Enough decodes per round for a few milliseconds of work.
        UseAsProgram(path);
        bool ok = true;
        const double once = Seconds(Kulvo, path, 1, ok);
        const int times = std::clamp(static_cast<int>(0.002 / std::max(once, 1e-7)), 1, 10000);
        std::vector<double> kulvo, giflib;
        bool kulvoOk = ok, giflibOk = true;
        for (int r = 0; r < rounds; ++r) {
            kulvo.push_back(Seconds(Kulvo, path, times, kulvoOk));
            giflib.push_back(Seconds(Giflib, path, times, giflibOk));
        }
        if (!kulvoOk || !giflibOk) {
            std::printf("%-32s %s failed to decode it\n", name.c_str(),
                        kulvoOk ? "giflib" : "the loader");
            ++failures;
            continue;
        }
        const double kMin = *std::min_element(kulvo.begin(), kulvo.end());
        const double gMin = *std::min_element(giflib.begin(), giflib.end());
        const double kMed = bench::Median(kulvo), gMed = bench::Median(giflib);
        std::printf("%-32s %10.1f %10.1f %10.1f %10.1f %7.2f %7.2f\n", name.c_str(), kMin * 1e6,
                    kMed * 1e6, gMin * 1e6, gMed * 1e6, gMin / kMin, gMed / kMed);
    }
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
