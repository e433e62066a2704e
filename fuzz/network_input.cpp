/*
 * Converts a model description to and from the fuzzer's byte stream. Decoding fills the vectors of
 * a DecodedModel, then points its description at them; encoding writes the same fields in the same
 * order. The two must change together, since the stream carries no field tags.
 */
#include "fuzz/network_input.h"

#include <algorithm>

namespace fx::fuzz {

namespace {

// Table size for a count: -5 gives 0, 600 with a cap of 512 gives 512.
int32_t entries(int32_t count, int32_t cap) { return count < 0 ? 0 : std::min(count, cap); }
// Count for the description: -5 stays -5, so load and the check still meet negative counts.
int32_t described(int32_t count, int32_t cap) { return count < 0 ? count : std::min(count, cap); }

}  // namespace

void decodeModel(const uint8_t* data, size_t size, DecodedModel* out) {
  ByteReader in(data, size);
  const int32_t tensorCount = in.i32();
  const int32_t opCount = in.i32();
  const int32_t weightCount = in.i32();
  ModelDesc& d = out->desc;
  d.input = in.i32();
  d.output = in.i32();
  d.output2 = in.i32();
  d.outputCount = in.i32();

  out->tensors.resize(static_cast<size_t>(entries(tensorCount, kMaxTensors)));
  // Braced initialisers evaluate left to right, which keeps the four reads in stream order.
  for (TensorDesc& t : out->tensors) t = {in.i32(), in.i32(), in.i32(), in.i32()};
  out->ops.resize(static_cast<size_t>(entries(opCount, kMaxOps)));
  for (OpDesc& o : out->ops) {
    o.kind = static_cast<OpKind>(in.i32());
    o.in0 = in.i32();
    o.in1 = in.i32();
    o.out = in.i32();
    o.strideX = in.i32();
    o.strideY = in.i32();
    o.padding = in.i32();
    o.activation = in.i32();
    o.weightOffset = in.i32();
    o.biasOffset = in.i32();
    o.kernelH = in.i32();
    o.kernelW = in.i32();
  }
  out->weights.resize(static_cast<size_t>(entries(weightCount, kMaxWeights)));
  size_t given = 0;
  while (given < out->weights.size() && in.remaining() >= 2) out->weights[given++] = in.u16();
  // With 3 weights given and 7 wanted, entries 3 to 6 repeat weights 0, 1, 2, 0. The test on given
  // also avoids a modulo by zero.
  for (size_t i = given; i < out->weights.size(); ++i) out->weights[i] = given ? out->weights[i % given] : 0x2E66;

  // Taken after the last resize, which could move the storage.
  d.tensors = out->tensors.data();
  d.tensorCount = described(tensorCount, kMaxTensors);
  d.ops = out->ops.data();
  d.opCount = described(opCount, kMaxOps);
  d.weights = out->weights.data();
  d.weightCount = described(weightCount, kMaxWeights);
}

// Counts are written uncapped: of 600 tensors, decodeModel would read 512 and take the rest for
// operations.
void encodeModel(const ModelDesc& desc, int32_t givenWeights, ByteWriter* out) {
  out->i32(desc.tensorCount);
  out->i32(desc.opCount);
  out->i32(desc.weightCount);
  out->i32(desc.input);
  out->i32(desc.output);
  out->i32(desc.output2);
  out->i32(desc.outputCount);
  for (int32_t i = 0; i < desc.tensorCount; ++i) {
    const TensorDesc& t = desc.tensors[i];
    out->i32(t.n);
    out->i32(t.h);
    out->i32(t.w);
    out->i32(t.c);
  }
  for (int32_t i = 0; i < desc.opCount; ++i) {
    const OpDesc& o = desc.ops[i];
    for (int32_t v : {static_cast<int32_t>(o.kind), o.in0, o.in1, o.out, o.strideX, o.strideY, o.padding, o.activation,
                      o.weightOffset, o.biasOffset, o.kernelH, o.kernelW}) {
      out->i32(v);
    }
  }
  for (int32_t i = 0; i < std::min(givenWeights, desc.weightCount); ++i) out->u16(desc.weights[i]);
}

}  // namespace fx::fuzz
