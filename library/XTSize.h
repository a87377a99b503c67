#pragma once
// A pixel size, and the two exported functions over it.

#include <cstdint>

extern "C" {

struct XTSize_st {
    uint64_t width;
    uint64_t height;
};

XTSize_st XTMakeSize(uint64_t width, uint64_t height);
// width / height; 0.0 when the height is 0.
double XTSizeAspectRatio(XTSize_st size);
// Names a ratio (width / height) by two whole lengths; each given
// location receives its length, and the first is answered.
int AspectRatioToWholeLengths(int* first, int* second, double ratio);

}
