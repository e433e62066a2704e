// The network fuzzer's input: a model description in bytes (fuzz/byte_reader.h).
//
//   i32 tensorCount, i32 opCount, i32 weightCount,
//   i32 input, i32 output, i32 output2, i32 outputCount,
//   tensorCount x {i32 n, h, w, c},
//   opCount x {i32 kind, in0, in1, out, strideX, strideY, padding,
//              activation, weightOffset, biasOffset, kernelH, kernelW},
//   binary16 weights (u16) until the input ends.
//
// A negative count goes into the description as it is (with an empty table);
// a positive one is capped so the tables stay small, and the tables always
// hold as many entries as the description says. The weight array is
// weightCount long: the weights in the input first, then the same again
// cyclically, so a seed carries a model's tables and only a few of its
// weights. make_seeds.cpp writes seeds with encodeModel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/byte_reader.h"
#include "nn/model_desc.h"

namespace fx::fuzz {

constexpr int32_t kMaxTensors = 512;
constexpr int32_t kMaxOps = 512;
constexpr int32_t kMaxWeights = 1 << 22;

struct DecodedModel {
  std::vector<TensorDesc> tensors;
  std::vector<OpDesc> ops;
  std::vector<uint16_t> weights;
  ModelDesc desc{};
};

void decodeModel(const uint8_t* data, size_t size, DecodedModel* out);

// Writes `desc` with the first `givenWeights` of its weights.
void encodeModel(const ModelDesc& desc, int32_t givenWeights, ByteWriter* out);

}  // namespace fx::fuzz
