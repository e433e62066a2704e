// The wide analysis image through the square network: the picture centred in
// the square network's input between black bars, and the square mask cut back
// to the picture.
//
// The wide network misses people in some full scenes (two people standing in
// a room, seen whole) that the square network finds on the same picture
// letterboxed; both see the picture at the same resolution (256 columns), so
// a mask cut back from the square network has the wide image's size and the
// rest of the analysis (blending, metrics, mask bytes, the GL side) is the
// same whichever network made it.
#pragma once
#include <cstdint>

namespace fx {

// Rows of black above the picture in a side x side input (as many below,
// plus one when the difference is odd): 56 for 144 rows in 256.
int32_t letterboxTop(int32_t height, int32_t side);

// Writes the square network's input (side * side * 3 floats, NHWC, row 0 at
// the top) from a width x height RGBA image stored bottom row first
// (width == side, height <= side): black bars, then the picture as
// fillSegmentationInput writes it. Returns the number of picture pixels whose
// alpha is below 128 (the bars count as opaque).
int32_t fillLetterboxedInput(const std::uint8_t* rgba, int32_t width, int32_t height, int32_t side, float* input);

// Copies the picture's rows out of a side x side mask (picture order, row 0
// at the top) into a width x height mask (same order).
void cropLetterboxedMask(const float* squareMask, int32_t width, int32_t height, int32_t side, float* mask);

}  // namespace fx
