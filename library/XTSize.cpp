/*
 * Builds pixel sizes, computes their aspect ratio, and turns a ratio into two whole lengths such
 * as 16 and 9. Known ratios come from a small table; others are scaled against 100, with
 * wholeLength keeping the result inside int.
 */
#include "XTSize.h"

#include <cmath>
#include <limits>

namespace {

// A whole number of at most int range, cut toward zero.
int wholeLength(double v) {
    // Only NaN differs from itself. It must be caught here, since it would pass both range tests
    // and reach an undefined cast.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

extern "C" {

XTSize_st XTMakeSize(uint64_t width, uint64_t height) { return XTSize_st{width, height}; }

double XTSizeAspectRatio(XTSize_st size) {
    if (size.height == 0) return 0.0;
    return static_cast<double>(size.width) / static_cast<double>(size.height);
}

int AspectRatioToWholeLengths(int* first, int* second, double ratio) {
    int a = 100;
    int b = 0;
    // Written as a negation so that NaN lands here too, giving 100 and 0; -1.5 gives 100 and 150.
    if (!(ratio > 0)) {
        b = wholeLength(std::fabs(ratio) * 100.0);
    } else {
        const bool wide = ratio >= 1.0;
        // Tall ratios are inverted, so the table needs only values from 1 up: 0.5625 becomes about
        // 1.7778, finds 16 and 9, and is answered as 9 and 16.
        const double q = wide ? ratio : 1.0 / ratio;
        struct Pair {
            double value;
            int larger, smaller;
        };
        static constexpr Pair kPairs[] = {{1.0, 1, 1},    {1.3333, 4, 3}, {1.25, 5, 4}, {1.4, 7, 5},
                                          {1.5, 3, 2},    {1.7777, 16, 9}, {1.375, 11, 8}};
        int larger = 100;
        int smaller = 0;
        bool found = false;
        for (const Pair& p : kPairs) {
            // The closest entries, 1.375 and 1.4, are 0.025 apart, so no q can match two and the
            // table order does not matter.
            if (std::fabs(p.value - q) < 0.01) {
                larger = p.larger;
                smaller = p.smaller;
                found = true;
                break;
            }
        }
        if (!found) {
            // 100 against q times 100, the larger first for a wide ratio.
            const int scaled = wholeLength(q * 100.0);
            // Ratio 2.0 gives 200 and 100; 0.5 gives 100 and 200.
            if (wide) {
                a = scaled;
                b = 100;
            } else {
                a = 100;
                b = scaled;
            }
        } else {
            a = wide ? larger : smaller;
            b = wide ? smaller : larger;
        }
    }
    if (first) *first = a;
    if (second) *second = b;
    return a;
}

}
