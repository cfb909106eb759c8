// The most frequent colours kept, every other one mapped to the nearest of them by the sum of
// squared differences of its channels.
#include "tools/quantise.h"

#include <algorithm>
#include <vector>

namespace {

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t e =
            static_cast<int32_t>((a >> shift) & 0xFFu) - static_cast<int32_t>((b >> shift) & 0xFFu);
        d += static_cast<uint32_t>(e * e);
    }
    return d;
}

// The picture's colours, each once, with how many pixels show it and the index it is given:
// open addressing on the colour, the table kept at most half full.
class Counts {
  public:
    Counts() { Resize(1024); }
    // The slot of colour, added with no pixels where it is new.
    size_t Slot(uint32_t colour) {
        size_t k = Hash(colour);
        while (taken_[k] && colours_[k] != colour) k = (k + 1) & mask_;
        if (!taken_[k]) {
            if (2 * (size_ + 1) > colours_.size()) {
                Resize(2 * colours_.size());
                return Slot(colour);
            }
            taken_[k] = 1;
            colours_[k] = colour;
            ++size_;
        }
        return k;
    }
    size_t Size() const { return colours_.size(); }
    bool Taken(size_t k) const { return taken_[k] != 0; }
    uint32_t Colour(size_t k) const { return colours_[k]; }
    uint32_t& Pixels(size_t k) { return pixels_[k]; }
    uint8_t& Index(size_t k) { return index_[k]; }

  private:
    size_t Hash(uint32_t colour) const { return (colour * 0x9E3779B1u >> 7) & mask_; }
    void Resize(size_t n) {
        std::vector<uint32_t> colours = std::move(colours_);
        std::vector<uint32_t> pixels = std::move(pixels_);
        std::vector<uint8_t> taken = std::move(taken_);
        colours_.assign(n, 0);
        pixels_.assign(n, 0);
        taken_.assign(n, 0);
        index_.assign(n, 0);
        mask_ = n - 1;
        size_ = 0;
        for (size_t k = 0; k < taken.size(); ++k) {
            if (taken[k]) pixels_[Slot(colours[k])] = pixels[k];
        }
    }
    std::vector<uint32_t> colours_;
    std::vector<uint32_t> pixels_;
    std::vector<uint8_t> taken_;
    std::vector<uint8_t> index_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

}  // namespace

int Quantise(const uint32_t* pixels, size_t count, uint8_t* indices, uint32_t table[256]) {
    Counts counts;
    // Runs of one colour are most of a scaled picture: one look-up a run.
    for (size_t p = 0; p < count;) {
        size_t end = p + 1;
        while (end < count && pixels[end] == pixels[p]) ++end;
        counts.Pixels(counts.Slot(pixels[p])) += static_cast<uint32_t>(end - p);
        p = end;
    }
    struct Use {
        uint32_t colour;
        uint32_t pixels;
        size_t slot;
    };
    std::vector<Use> uses;
    for (size_t k = 0; k < counts.Size(); ++k) {
        if (counts.Taken(k)) uses.push_back({counts.Colour(k), counts.Pixels(k), k});
    }
    // The most frequent first; among equals the lower colour, so that a run is the same
    // every time.
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.colour < b.colour;
    });
    const int n = static_cast<int>(std::min<size_t>(uses.size(), 256));
    for (int k = 0; k < n; ++k) table[k] = uses[static_cast<size_t>(k)].colour;
    for (size_t u = 0; u < uses.size(); ++u) {
        int best = 0;
        if (u < static_cast<size_t>(n)) {
            best = static_cast<int>(u);
        } else {
            uint32_t bestDistance = UINT32_MAX;
            for (int k = 0; k < n && bestDistance != 0; ++k) {
                const uint32_t d = Distance(uses[u].colour, table[k]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        counts.Index(uses[u].slot) = static_cast<uint8_t>(best);
    }
    for (size_t p = 0; p < count;) {
        size_t end = p + 1;
        while (end < count && pixels[end] == pixels[p]) ++end;
        const uint8_t index = counts.Index(counts.Slot(pixels[p]));
        std::fill(indices + p, indices + end, index);
        p = end;
    }
    return n;
}
