// What the benchmarks share: the rounds argument and the median of a round's timings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// The number of rounds from argv[1] (fallback when absent); 0 after a one-line usage message
// naming program when it is not a whole number of at least 1.
inline int Rounds(int argc, char** argv, const char* program, int fallback = 15) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : fallback;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: %s [ROUNDS]   (ROUNDS at least 1)\n", program);
        return 0;
    }
    return rounds;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
