/*
 * Checks a model description before it is run and reports the first fault found. findModelFault
 * goes from the tables to the rows: table sizes and pointers, tensor shapes, the network's input
 * and output indices, then opFault for each operation. That order matters, because opFault indexes
 * the tensor table and multiplies dimensions without checking them again. opFault settles a row's
 * tensor indices before it reads any shape, and hands the convolution kinds to weightedOpFault,
 * which also checks their weight and bias slices.
 */
#include "nn/model_check.h"

namespace fx {
namespace {

// Leaves out n, which findModelFault requires to be 1. The product fits 64 bits only because the
// dimensions are bounded before this is called.
int64_t count(const TensorDesc& t) {
  return static_cast<int64_t>(t.h) * t.w * t.c;
}

bool tensorIndexValid(int32_t index, int32_t tensorCount) {
  return index >= 0 && index < tensorCount;
}

// Output size of a window sliding over `in` positions: same-size padding
// (padding 0) gives ceil(in / stride), no padding the number of whole windows.
// -1 when no whole window fits.
int64_t windowedSize(int32_t in, int32_t stride, int32_t kernel, int32_t padding) {
  // Divides by the stride, so windowValid must have passed. With stride 2, 5 positions give (5 +
  // 1) / 2 = 3.
  if (padding == 0) return (static_cast<int64_t>(in) + stride - 1) / stride;
  // Needed because division truncates towards zero: 2 positions with kernel 3 and stride 2 would
  // give -1 / 2 + 1 = 1 window. The -1 returned here matches no output size, as dimensions are not
  // negative.
  if (in < kernel) return -1;
  return (static_cast<int64_t>(in) - kernel) / stride + 1;
}

bool windowValid(const OpDesc& op) {
  return op.strideX >= 1 && op.strideY >= 1 && op.kernelH >= 1 && op.kernelW >= 1;
}

bool windowedShapeValid(const OpDesc& op, const TensorDesc& in, const TensorDesc& out) {
  return out.h == windowedSize(in.h, op.strideY, op.kernelH, op.padding) &&
         out.w == windowedSize(in.w, op.strideX, op.kernelW, op.padding);
}

// A slice [offset, offset + length) inside the weight array.
bool sliceValid(int64_t offset, int64_t length, int32_t weightCount) {
  // The sum is taken in 64 bits, so two large values cannot wrap. An empty slice may start right
  // at the end of the array.
  return offset >= 0 && length >= 0 && offset + length <= weightCount;
}

const char* weightedOpFault(const OpDesc& op, const TensorDesc& in, const TensorDesc& out, int32_t weightCount) {
  if (!windowValid(op)) return "stride or kernel size below 1";
  // A depthwise kernel has one weight per tap and output channel; the other kinds have one for
  // each pair of input and output channels.
  const int64_t cin = op.kind == OpKind::DepthwiseConv ? 1 : in.c;
  if (op.kind == OpKind::TransposedConv) {
    // The full extent of the spread-out windows: the last one starts at (in - 1) * stride and adds
    // a whole kernel. 4 rows with stride 2 and kernel 3 need 3 * 2 + 3 = 9 output rows.
    if (out.h != (static_cast<int64_t>(in.h) - 1) * op.strideY + op.kernelH ||
        out.w != (static_cast<int64_t>(in.w) - 1) * op.strideX + op.kernelW) {
      return "output size does not match the transposed convolution";
    }
  } else if (!windowedShapeValid(op, in, out)) {
    return "output size does not match the window";
  }
  if (op.kind == OpKind::DepthwiseConv && out.c != in.c) return "channel count changes";
  // Checked factor by factor so that the slice length cannot overflow.
  const int64_t taps = static_cast<int64_t>(op.kernelH) * op.kernelW;
  const int64_t perTap = out.c * cin;
  // For whole numbers this equals taps * perTap > weightCount without forming the product. With
  // 100 weights and 12 per tap, 100 / 12 = 8, so 9 taps (108 weights) are refused. The perTap test
  // avoids dividing by zero when a tensor has no channels.
  if (taps > weightCount || (perTap > 0 && taps > weightCount / perTap)) {
    return "weight slice outside the weight array";
  }
  if (!sliceValid(op.weightOffset, taps * perTap, weightCount)) {
    return "weight slice outside the weight array";
  }
  // Any negative offset means no bias, so there is no slice to check; otherwise one value per
  // output channel is needed.
  if (op.biasOffset >= 0 && !sliceValid(op.biasOffset, out.c, weightCount)) {
    return "bias slice outside the weight array";
  }
  return nullptr;
}

const char* opFault(const OpDesc& op, const ModelDesc& desc) {
  const int32_t tensorCount = desc.tensorCount;
  // The first pass decides which indices the kind uses. in1 is checked only for two-input kinds,
  // since the others normally hold -1 there.
  switch (op.kind) {
    case OpKind::Conv:
    case OpKind::DepthwiseConv:
    case OpKind::TransposedConv:
    case OpKind::HardSwish:
    case OpKind::Relu:
    case OpKind::Relu6:
    case OpKind::Sigmoid:
    case OpKind::GlobalAveragePool:
    case OpKind::AveragePool:
    case OpKind::MaxPool:
    case OpKind::Resize:
    case OpKind::Pad:
    case OpKind::Reshape:
      break;
    case OpKind::Add:
    case OpKind::Mul:
    case OpKind::Concat:
      if (!tensorIndexValid(op.in1, tensorCount)) return "second input index out of range";
      if (op.in1 == op.out) return "output is also an input";
      break;
    default:
      return nullptr;  // names no operation: the runner passes over it
  }
  if (!tensorIndexValid(op.in0, tensorCount)) return "input index out of range";
  if (!tensorIndexValid(op.out, tensorCount)) return "output index out of range";
  if (op.in0 == op.out) return "output is also an input";

  const TensorDesc& in = desc.tensors[op.in0];
  const TensorDesc& out = desc.tensors[op.out];
  switch (op.kind) {
    case OpKind::Conv:
    case OpKind::DepthwiseConv:
    case OpKind::TransposedConv:
      return weightedOpFault(op, in, out, desc.weightCount);
    case OpKind::HardSwish:
    case OpKind::Relu:
    case OpKind::Relu6:
    case OpKind::Sigmoid:
      if (in.h != out.h || in.w != out.w || in.c != out.c) return "shape changes";
      return nullptr;
    case OpKind::Add:
    case OpKind::Mul: {
      const TensorDesc& in1 = desc.tensors[op.in1];
      const int64_t n = count(out);
      // Each operand is judged separately and by element count, not by shape. For a 4x4x8 output,
      // 128 or 8 elements are accepted.
      if ((count(in) != n && count(in) != out.c) || (count(in1) != n && count(in1) != out.c)) {
        return "operand neither matches the output nor is one value per channel";
      }
      return nullptr;
    }
    case OpKind::GlobalAveragePool:
      if (out.h != 1 || out.w != 1 || out.c != in.c) return "output is not 1x1 with the input's channels";
      return nullptr;
    case OpKind::AveragePool:
    case OpKind::MaxPool:
      if (!windowValid(op)) return "stride or kernel size below 1";
      if (!windowedShapeValid(op, in, out)) return "output size does not match the window";
      if (out.c != in.c) return "channel count changes";
      return nullptr;
    case OpKind::Resize:
      if (out.c != in.c) return "channel count changes";
      // An empty output has nothing to sample, so an empty input is a fault only when there are
      // values to produce.
      if (count(out) > 0 && (in.h < 1 || in.w < 1)) return "empty input for a non-empty output";
      return nullptr;
    case OpKind::Pad: {
      const PadAmounts pad = padAmounts(op);
      // Must be tested apart from the sums below, where a negative amount could cancel out: top -1
      // with bottom 1 leaves the height unchanged.
      if (pad.top < 0 || pad.bottom < 0 || pad.left < 0 || pad.right < 0 || pad.front < 0 || pad.back < 0) {
        return "negative padding amount";
      }
      if (out.h != static_cast<int64_t>(in.h) + pad.top + pad.bottom ||
          out.w != static_cast<int64_t>(in.w) + pad.left + pad.right ||
          out.c != static_cast<int64_t>(in.c) + pad.front + pad.back) {
        return "output size does not match the padding";
      }
      return nullptr;
    }
    case OpKind::Reshape:
      if (count(in) != count(out)) return "element counts differ";
      return nullptr;
    case OpKind::Concat: {
      const TensorDesc& in1 = desc.tensors[op.in1];
      // Joining per pixel needs equal pixel counts, but not equal heights and widths: 2x8 and 4x4
      // operands both fit an output of 16 pixels.
      if (concatAxis(op) == kChannelAxis) {
        const int64_t pixels = static_cast<int64_t>(out.h) * out.w;
        if (static_cast<int64_t>(in.h) * in.w != pixels || static_cast<int64_t>(in1.h) * in1.w != pixels ||
            out.c != static_cast<int64_t>(in.c) + in1.c) {
          return "channel join of operands with different pixel counts";
        }
      } else if (count(out) != count(in) + count(in1)) {
        return "output count is not the sum of the operands";
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

ModelFault findModelFault(const ModelDesc& desc) {
  if (desc.tensorCount < 0 || desc.opCount < 0 || desc.weightCount < 0) {
    return {-1, "negative table size"};
  }
  // A null pointer is accepted for a table of length 0.
  if ((desc.tensorCount > 0 && desc.tensors == nullptr) || (desc.opCount > 0 && desc.ops == nullptr) ||
      (desc.weightCount > 0 && desc.weights == nullptr)) {
    return {-1, "missing table"};
  }
  int64_t total = 0;
  for (int32_t i = 0; i < desc.tensorCount; ++i) {
    const TensorDesc& t = desc.tensors[i];
    if (t.n != 1 || t.h < 0 || t.w < 0 || t.c < 0) return {-1, "tensor shape not 1xHxWxC"};
    // Bounded with every dimension counted as at least 1, so that loops
    // over pixels of a zero-channel tensor stay bounded too. Checked
    // factor by factor: three dimensions of up to 2^31 overflow 64 bits
    // (2^22 cubed wrapped to 0 and passed as an empty tensor).
    int64_t bound = static_cast<int64_t>(t.h > 0 ? t.h : 1) * (t.w > 0 ? t.w : 1);
    // Two dimensions below 2^31 multiply to less than 2^62. Once this test caps the product at
    // 2^28, the channel factor cannot overflow it either.
    if (bound > kMaxNetworkFloats) return {-1, "tensor too large"};
    bound *= t.c > 0 ? t.c : 1;
    if (bound > kMaxNetworkFloats) return {-1, "tensor too large"};
    // Adds the real element count, so an empty tensor costs nothing here. Testing after each
    // addition keeps the total itself from overflowing.
    total += count(t);
    if (total > kMaxNetworkFloats) return {-1, "tensors too large in total"};
  }
  // output2 is looked at only when two outputs are declared. A description without tensors fails
  // here, as no index is valid.
  if (!tensorIndexValid(desc.input, desc.tensorCount) || !tensorIndexValid(desc.output, desc.tensorCount) ||
      (desc.outputCount >= 2 && !tensorIndexValid(desc.output2, desc.tensorCount))) {
    return {-1, "input or output index out of range"};
  }
  for (int32_t i = 0; i < desc.opCount; ++i) {
    if (const char* what = opFault(desc.ops[i], desc)) return {i, what};
  }
  // Row -1 is also used for table faults, so callers must test `what`, not `op`, to learn whether
  // a fault was found.
  return {-1, nullptr};
}

}  // namespace fx
