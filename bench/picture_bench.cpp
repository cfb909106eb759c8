// Decoding throughput of the picture loader beside giflib's DGifSlurp on the same files: the
// attached title picture and the real encoders' test GIFs. Both read the file from its name
// on every iteration. After the runs, one line per file gives giflib's time over ours (above
// 1 means the loader is faster).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace {

std::array<uint8_t, PICTURE_BUFFER_BYTES> Picture;

void Kulvo(benchmark::State& state, const std::string& path) {
    host::Options options;
    options.programPath = path;
    host::Reset(options);
    PictureBuffer = Picture.data();
    RowSink = DeliverRow;
    for (auto _ : state) {
        const int16_t status = LoadAttachedPicture(ProgramPath(), 0);
        if (status != 0) state.SkipWithError("the loader did not decode the file");
        benchmark::DoNotOptimize(Picture.data());
    }
}

void Giflib(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int error = 0;
        GifFileType* file = DGifOpenFileName(path.c_str(), &error);
        if (file == nullptr || DGifSlurp(file) != GIF_OK) state.SkipWithError("giflib failed");
        if (file != nullptr) {
            benchmark::DoNotOptimize(file->SavedImages);
            DGifCloseFile(file, &error);
        }
    }
}

// Keeps every run's time per iteration while printing as usual.
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> files = {{"title", KULVO_TITLE_GIF}};
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(KULVO_SOURCE_DIR "/tests/data/gif")) {
        if (entry.path().extension() == ".gif") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) files.emplace_back(p.stem().string(), p.string());
    for (const auto& [name, path] : files) {
        benchmark::RegisterBenchmark(("kulvo/" + name).c_str(), Kulvo, path);
        benchmark::RegisterBenchmark(("giflib/" + name).c_str(), Giflib, path);
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n%-32s %12s %12s %8s\n", "file", "kulvo (us)", "giflib (us)", "ratio");
    for (const auto& [name, path] : files) {
        const auto k = collector.seconds.find("kulvo/" + name);
        const auto g = collector.seconds.find("giflib/" + name);
        if (k == collector.seconds.end() || g == collector.seconds.end()) continue;
        std::printf("%-32s %12.1f %12.1f %8.2f\n", name.c_str(), k->second / 1000.0,
                    g->second / 1000.0, g->second / k->second);
    }
    return 0;
}
