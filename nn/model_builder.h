#pragma once

// Small hand-made model descriptions, for the engine's tests and the
// fuzzers' seed writer: tables kept in vectors (so AddressSanitizer sees their
// exact extent), helpers to write binary16 weights, and a naive binary16
// reference. Header only; nothing of the plugins includes it.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "nn/model_desc.h"

namespace fx::test {

// Reference binary16 decoding straight from the format's formula.
inline float referenceHalf(uint16_t bits) {
  const int sign = bits >> 15;
  const int e = (bits >> 10) & 0x1F;
  const int m = bits & 0x3FF;
  double v;
  if (e == 0) {
    v = std::ldexp(static_cast<double>(m), -24);
  } else if (e == 31) {
    v = m == 0 ? INFINITY : NAN;
  } else {
    v = std::ldexp(static_cast<double>(1024 + m), e - 25);
  }
  return static_cast<float>(sign ? -v : v);
}

// binary16 pattern of a value that binary16 represents exactly (normal range
// or zero); throws otherwise so that a test cannot silently use another value.
inline uint16_t exactHalf(float value) {
  if (value == 0.0f) return std::signbit(value) ? 0x8000 : 0x0000;
  const uint16_t sign = value < 0 ? 0x8000 : 0;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(static_cast<double>(value)), &exponent);
  // |value| = fraction * 2^exponent with fraction in [0.5, 1): 11 significant bits.
  const double significand = fraction * 2048.0;
  const int e = exponent + 14;
  if (significand != std::floor(significand) || e < 1 || e > 30) {
    throw std::invalid_argument("value not exact in binary16");
  }
  const int m = static_cast<int>(significand) - 1024;
  return static_cast<uint16_t>(sign | (e << 10) | m);
}

// A random finite binary16 value of magnitude about 2^-6 .. 2.
inline uint16_t randomHalf(std::mt19937& rng) {
  const uint16_t sign = (rng() & 1u) ? 0x8000 : 0;
  const uint16_t e = static_cast<uint16_t>(9 + rng() % 7);
  const uint16_t m = static_cast<uint16_t>(rng() & 0x3FF);
  return static_cast<uint16_t>(sign | (e << 10) | m);
}

inline float randomValue(std::mt19937& rng) {
  return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
}

inline uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// An operation row with every parameter field 0 and in1 -1.
inline OpDesc makeOp(OpKind kind, int32_t in0, int32_t out) {
  OpDesc op{};
  op.kind = kind;
  op.in0 = in0;
  op.in1 = -1;
  op.out = out;
  return op;
}

struct ModelBuilder {
  std::vector<TensorDesc> tensors;
  std::vector<OpDesc> ops;
  std::vector<uint16_t> weights;
  int32_t input = 0;
  int32_t output = 0;
  int32_t output2 = -1;
  int32_t outputCount = 1;

  int32_t tensor(int32_t h, int32_t w, int32_t c) {
    tensors.push_back({1, h, w, c});
    return static_cast<int32_t>(tensors.size()) - 1;
  }

  // Appends values to the weight array; returns their offset.
  int32_t addWeights(const std::vector<uint16_t>& values) {
    const int32_t offset = static_cast<int32_t>(weights.size());
    weights.insert(weights.end(), values.begin(), values.end());
    return offset;
  }

  int32_t addExact(const std::vector<float>& values) {
    std::vector<uint16_t> halves;
    for (float v : values) halves.push_back(exactHalf(v));
    return addWeights(halves);
  }

  int32_t addRandom(size_t count, std::mt19937& rng) {
    std::vector<uint16_t> halves(count);
    for (auto& h : halves) h = randomHalf(rng);
    return addWeights(halves);
  }

  OpDesc& add(const OpDesc& op) {
    ops.push_back(op);
    return ops.back();
  }

  ModelDesc desc() const {
    return {tensors.data(), static_cast<int32_t>(tensors.size()),
            ops.data(),     static_cast<int32_t>(ops.size()),
            weights.data(), static_cast<int32_t>(weights.size()),
            input,          output,
            output2,        outputCount};
  }
};

}  // namespace fx::test
