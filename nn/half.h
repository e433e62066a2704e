#pragma once

#include <cstdint>

namespace fx {

// Decodes one IEEE 754 binary16 bit pattern to float32. Every binary16 value
// is representable in float32, so the result is exact: subnormals become
// m * 2^-24, infinities keep their sign and a NaN becomes a quiet NaN that
// keeps its sign bit.
float decodeHalf(uint16_t bits);

}  // namespace fx
