#include "nn/half.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nn/model_builder.h"

namespace {

using fx::decodeHalf;
using fx::test::bitsOf;

struct HalfCase {
  uint16_t bits;
  float expected;
};

// Hand-computed values: subnormals are m * 2^-24, normals (1024 + m) * 2^(e - 25).
const HalfCase kHalfCases[] = {
    {0x0000, 0.0f},
    {0x8000, -0.0f},
    {0x0001, 0x1p-24f},  // smallest subnormal
    {0x8003, -3.0f * 0x1p-24f},
    {0x03FF, 1023.0f * 0x1p-24f},  // largest subnormal
    {0x0400, 0x1p-14f},            // smallest normal
    {0x3C00, 1.0f},
    {0xC000, -2.0f},
    {0x3555, 1365.0f * 0x1p-12f},  // e = 13, m = 341
    {0x7BFF, 65504.0f},            // largest finite
    {0xFBFF, -65504.0f},
    {0x7C00, INFINITY},
    {0xFC00, -INFINITY},
};

TEST(DecodeHalf, HandComputedValuesAreExactBitForBit) {
  for (const HalfCase& c : kHalfCases) {
    EXPECT_EQ(bitsOf(decodeHalf(c.bits)), bitsOf(c.expected)) << std::hex << c.bits;
  }
}

TEST(DecodeHalf, NaNsKeepTheirSign) {
  const float negative = decodeHalf(0xFE00);
  EXPECT_TRUE(std::isnan(negative));
  EXPECT_TRUE(std::signbit(negative));
  const float positive = decodeHalf(0x7E00);
  EXPECT_TRUE(std::isnan(positive));
  EXPECT_FALSE(std::signbit(positive));
  // A signalling pattern (quiet bit clear) still decodes to a NaN.
  EXPECT_TRUE(std::isnan(decodeHalf(0x7C01)));
}

TEST(DecodeHalf, EveryFinitePatternMatchesTheFormula) {
  for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    const uint16_t h = static_cast<uint16_t>(bits);
    if (((h >> 10) & 0x1F) == 31) continue;  // infinities and NaNs above
    ASSERT_EQ(bitsOf(decodeHalf(h)), bitsOf(fx::test::referenceHalf(h))) << std::hex << bits;
  }
}

}  // namespace
