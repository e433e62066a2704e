// Benchmarks of the heavy layer kernels on the shapes of the square
// segmentation network (256x256 input), each in every kernel variant the CPU
// supports. Reports multiply-accumulates per second ("MAC/s").
//
//   build/tools/bench_nn [--benchmark_filter=Conv1x1]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nn/model_desc.h"
#include "nn/network.h"

namespace {

// Registers one benchmark per pairing of a layer case with a supported kernel variant, then lets
// the benchmark library choose and time them. Each benchmark builds a one-operation model with
// random weights, loads it into a network, fills the input and times only the repeated runs. The
// rate it reports comes from a count computed from the layer's shapes, not measured. Registration
// must precede the run, and the flags must be parsed in between.
struct Shape {
  int32_t h;
  int32_t w;
  int32_t c;
};

// The name is only a label, so it must be kept in step with the numbers by hand. Kernels are
// square and strides equal on both axes. A depthwise case needs equal input and output channels,
// because the weight and MAC counts read only out.c.
struct LayerCase {
  const char* name;
  fx::OpKind kind;
  Shape in;
  Shape out;
  int32_t kernel;
  int32_t stride;
};

// Stage shapes of the square segmentation network.
const LayerCase kLayers[] = {
    {"Conv1x1/128x128x16->16", fx::OpKind::Conv, {128, 128, 16}, {128, 128, 16}, 1, 1},
    {"Conv1x1/64x64x16->72", fx::OpKind::Conv, {64, 64, 16}, {64, 64, 72}, 1, 1},
    {"Conv1x1/32x32x72->24", fx::OpKind::Conv, {32, 32, 72}, {32, 32, 24}, 1, 1},
    {"Conv1x1/32x32x24->88", fx::OpKind::Conv, {32, 32, 24}, {32, 32, 88}, 1, 1},
    {"Conv1x1/16x16x32->128", fx::OpKind::Conv, {16, 16, 32}, {16, 16, 128}, 1, 1},
    {"Conv1x1/16x16x96->32", fx::OpKind::Conv, {16, 16, 96}, {16, 16, 32}, 1, 1},
    {"Conv3x3s2/256x256x3->16", fx::OpKind::Conv, {256, 256, 3}, {128, 128, 16}, 3, 2},
    {"DepthwiseConv3x3s2/128x128x16", fx::OpKind::DepthwiseConv, {128, 128, 16}, {64, 64, 16}, 3, 2},
    {"DepthwiseConv3x3s2/64x64x72", fx::OpKind::DepthwiseConv, {64, 64, 72}, {32, 32, 72}, 3, 2},
    {"DepthwiseConv3x3/32x32x88", fx::OpKind::DepthwiseConv, {32, 32, 88}, {32, 32, 88}, 3, 1},
    {"DepthwiseConv5x5s2/32x32x96", fx::OpKind::DepthwiseConv, {32, 32, 96}, {16, 16, 96}, 5, 2},
    {"DepthwiseConv5x5/16x16x128", fx::OpKind::DepthwiseConv, {16, 16, 128}, {16, 16, 128}, 5, 1},
    {"TransposedConv2x2s2/128x128x16->1", fx::OpKind::TransposedConv, {128, 128, 16}, {256, 256, 1}, 2, 2},
    // Stage shapes of the face detector that the square network lacks.
    {"Conv5x5s2/128x128x3->24", fx::OpKind::Conv, {128, 128, 3}, {64, 64, 24}, 5, 2},
    {"Conv1x1/64x64x24->24", fx::OpKind::Conv, {64, 64, 24}, {64, 64, 24}, 1, 1},
    {"Conv1x1/64x64x24->28", fx::OpKind::Conv, {64, 64, 24}, {64, 64, 28}, 1, 1},
    {"Conv1x1/32x32x36->42", fx::OpKind::Conv, {32, 32, 36}, {32, 32, 42}, 1, 1},
    {"Conv1x1/16x16x80->88", fx::OpKind::Conv, {16, 16, 80}, {16, 16, 88}, 1, 1},
};

// Multiply-accumulates of one run (taps at the border counted as if inside).
double macs(const LayerCase& layer) {
  // The casts make the products floating point, so large layers cannot overflow int32_t. The first
  // case gives 128 * 128 * 1 * 16 * 16 = 4,194,304.
  const double outPixels = static_cast<double>(layer.out.h) * layer.out.w;
  const double taps = static_cast<double>(layer.kernel) * layer.kernel;
  switch (layer.kind) {
    case fx::OpKind::Conv:
      return outPixels * taps * layer.in.c * layer.out.c;
    case fx::OpKind::DepthwiseConv:
      return outPixels * taps * layer.out.c;
    default:  // TransposedConv: every input pixel meets every tap
      return static_cast<double>(layer.in.h) * layer.in.w * taps * layer.in.c * layer.out.c;
  }
}

// Builds a half float from a sign bit, an exponent field of 9 to 15 and ten mantissa bits. With
// the bias of 15 that spans 2^-6 to just under 2. Fields 0 and 31 never occur, which rules out
// zeros, subnormals, infinities and NaNs.
uint16_t randomHalf(std::mt19937& rng) {
  // Finite values of magnitude about 2^-6 .. 2.
  return static_cast<uint16_t>(((rng() & 1u) << 15) | ((9 + rng() % 7) << 10) | (rng() & 0x3FF));
}

void runLayer(benchmark::State& state, const LayerCase& layer, fx::KernelPath path) {
  // The fixed seed gives every variant of a layer the same weights and input.
  std::mt19937 rng(1);
  const std::vector<fx::TensorDesc> tensors = {{1, layer.in.h, layer.in.w, layer.in.c},
                                               {1, layer.out.h, layer.out.w, layer.out.c}};
  // Kernel weights come first, then one bias per output channel. Conv3x3s2 3->16 needs 3 * 3 * 16
  // * 3 + 16 = 448 values, with the biases starting at 432.
  const size_t weightCount = static_cast<size_t>(layer.kernel) * layer.kernel * layer.out.c *
                                 (layer.kind == fx::OpKind::DepthwiseConv ? 1 : layer.in.c) +
                             layer.out.c;
  std::vector<uint16_t> weights(weightCount);
  for (uint16_t& w : weights) w = randomHalf(rng);
  // Zeroing leaves padding at 0.
  fx::OpDesc op{};
  op.kind = layer.kind;
  op.in0 = 0;
  op.in1 = -1;
  op.out = 1;
  op.strideX = op.strideY = layer.stride;
  op.kernelH = op.kernelW = layer.kernel;
  op.weightOffset = 0;
  op.biasOffset = static_cast<int32_t>(weightCount) - layer.out.c;
  // The description points into local arrays, which must outlive its use.
  const fx::ModelDesc desc{tensors.data(), 2, &op, 1, weights.data(), static_cast<int32_t>(weightCount), 0, 1, -1, 1};

  fx::Network net;
  if (!net.load(desc)) {
    state.SkipWithError("description refused");
    return;
  }
  float* in = net.buffer(0);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (size_t i = 0; i < net.bufferSize(0); ++i) in[i] = value(rng);

  // Timing starts here, so setup and loading are not measured.
  for (auto _ : state) {
    net.run(path);
    benchmark::DoNotOptimize(net.buffer(1));
    // Forces the output writes to count as observable, so the run cannot be optimised away.
    benchmark::ClobberMemory();
  }
  // The library multiplies this per-run count by the iterations and divides by the elapsed time.
  state.counters["MAC/s"] = benchmark::Counter(macs(layer), benchmark::Counter::kIsIterationInvariantRate);
}

struct PathName {
  fx::KernelPath path;
  const char* name;
};

const PathName kPaths[] = {
    {fx::KernelPath::Scalar, "scalar"},
    {fx::KernelPath::Sse2, "sse2"},
    {fx::KernelPath::Avx2, "avx2"},
    {fx::KernelPath::Avx512, "avx512"},
};

}  // namespace

int main(int argc, char** argv) {
  for (const LayerCase& layer : kLayers) {
    for (const PathName& p : kPaths) {
      // A variant the CPU lacks is never registered, so it doesn't appear in the results.
      if (!fx::kernelPathSupported(p.path)) continue;
      const std::string name = std::string(layer.name) + "/" + p.name;
      benchmark::RegisterBenchmark(name.c_str(), runLayer, layer, p.path)->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over ends the program with 1
  // before any timing.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
