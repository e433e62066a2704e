#pragma once

#include <cstdint>

// Constant description of a network compiled into the library: a tensor
// table, an operation table and one array of binary16 weights. Descriptions
// are plain aggregates so that model tables can be written as constant
// initialisers; fx::Network::load turns one into a runnable network.

namespace fx {

// Shape of one tensor, stored at run time as dense float32 NHWC:
// element (y, x, k) of image b sits at ((b * h + y) * w + x) * c + k.
struct TensorDesc {
  int32_t n;  // batch, always 1
  int32_t h;  // rows
  int32_t w;  // columns
  int32_t c;  // channels
};

// Operation kinds as stored in OpDesc::kind. Any other value names no
// operation and is passed over by the runner.
enum class OpKind : int32_t {
  Conv = 1,
  DepthwiseConv = 2,
  HardSwish = 3,
  Relu = 4,
  Relu6 = 5,
  Sigmoid = 6,
  Add = 7,
  Mul = 8,
  GlobalAveragePool = 9,
  AveragePool = 10,
  MaxPool = 11,
  Resize = 12,
  Pad = 13,
  Reshape = 14,
  Concat = 15,
  TransposedConv = 16,
};

// Fused activation stored in OpDesc::activation; any other value applies
// nothing.
enum class Activation : int32_t {
  None = 0,
  Relu = 1,   // max(x, 0); NaN becomes 0
  Relu6 = 2,  // clamp to [0, 6]; NaN stays NaN
};

// One row of the operation table: twelve int32 values. The parameter fields
// are reused by some kinds with other meanings (Pad keeps its amounts in
// them, Resize its flags, Concat its axis), hence plain integers; the
// accessors below name those meanings and are the only readers of them.
struct OpDesc {
  OpKind kind;
  int32_t in0;
  int32_t in1;  // -1 for single-input operations
  int32_t out;
  int32_t strideX;
  int32_t strideY;
  int32_t padding;       // 0 = same-size padding, other values = none
  int32_t activation;    // an Activation value
  int32_t weightOffset;  // in binary16 values
  int32_t biasOffset;    // -1 = zero bias
  int32_t kernelH;
  int32_t kernelW;
};

// Zero padding of a Pad row, in rows, columns and channels on each side. The
// six amounts live in the six parameter fields from strideX to biasOffset.
struct PadAmounts {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
  int32_t front;  // channels before the input's
  int32_t back;   // channels after them
};

inline PadAmounts padAmounts(const OpDesc& op) {
  return {op.strideX, op.strideY, op.padding, op.activation, op.weightOffset, op.biasOffset};
}

// Resize samples its nearest source when the padding field is 1, otherwise
// bilinearly; bilinear reads the align-corners flag from strideX and the
// half-pixel-centres flag from strideY (non-zero = on).
inline bool resizeNearest(const OpDesc& op) {
  return op.padding == 1;
}
inline bool resizeAlignCorners(const OpDesc& op) {
  return op.strideX != 0;
}
inline bool resizeHalfPixel(const OpDesc& op) {
  return op.strideY != 0;
}

// Concat keeps its NHWC axis in strideX: the channel axis joins per pixel,
// any other axis joins the two element sequences end to end.
constexpr int32_t kChannelAxis = 3;
inline int32_t concatAxis(const OpDesc& op) {
  return op.strideX;
}

// A complete model. All arrays are constant data that must outlive only the
// call to fx::Network::load, which copies what it needs.
struct ModelDesc {
  const TensorDesc* tensors;
  int32_t tensorCount;
  const OpDesc* ops;
  int32_t opCount;
  const uint16_t* weights;  // IEEE 754 binary16 bit patterns
  int32_t weightCount;      // total length of all weight and bias slices
  int32_t input;
  int32_t output;
  int32_t output2;      // -1 when the model has one output
  int32_t outputCount;  // 1 or 2
};

}  // namespace fx
