#include "nn/half.h"

#include <cstring>

namespace fx {

float decodeHalf(uint16_t bits) {
  const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
  const uint32_t exponent = (bits >> 10) & 0x1Fu;
  const uint32_t mantissa = bits & 0x3FFu;

  uint32_t out;
  if (exponent == 0) {
    // Zero or subnormal: m * 2^-24; m < 2^10, so the product is exact.
    const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    std::memcpy(&out, &magnitude, sizeof out);
  } else if (exponent == 31) {
    // Infinity, or a NaN forced quiet (the float32 quiet bit is bit 22).
    out = mantissa == 0 ? 0x7F800000u : (0x7FC00000u | (mantissa << 13));
  } else {
    // (1024 + m) * 2^(e - 25): rebias the exponent from 15 to 127.
    out = ((exponent + 112u) << 23) | (mantissa << 13);
  }
  // The sign is set as a bit so that -0, -infinity and NaN keep it.
  out |= sign;
  float value;
  std::memcpy(&value, &out, sizeof value);
  return value;
}

}  // namespace fx
