// libFuzzer target: model descriptions and weights decoded from the input
// (fuzz/network_input.h) go to fx::Network::load, and what it accepts runs.
// Besides the sanitizers it checks:
// - load accepts exactly the descriptions fx::findModelFault finds sound;
// - every kernel variant gives bit-identical outputs (NaN for NaN);
// - a run leaves the caller's floating-point rounding mode as it found it,
//   and computes under the default one whatever the caller's;
// - the memory plan is sound (tensors alive at one step share no float, the
//   input and outputs share none with any tensor), and each variant's outputs
//   on the shared arena equal those of a network keeping every tensor, with
//   the arena filled with NaN before each run.
// Descriptions too large to allocate or run quickly here are only checked.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/network_input.h"
#include "nn/kernel_path.h"
#include "nn/memory_plan.h"
#include "nn/model_check.h"
#include "nn/network.h"

namespace {

using namespace fx;

// A fuzzer's budget per input: 16 MB of tensors, about 10^8 multiply-adds.
constexpr int64_t kMaxFloats = int64_t{1} << 22;
constexpr int64_t kMaxWork = 100000000;

void fail(const char* what) {
  std::fprintf(stderr, "network_fuzzer: %s\n", what);
  std::abort();
}

int64_t atLeastOne(int32_t v) { return v > 0 ? v : 1; }

// Total tensor floats; -1 when a shape is negative or too large to count.
int64_t totalFloats(const ModelDesc& d) {
  int64_t total = 0;
  for (int32_t i = 0; i < d.tensorCount; ++i) {
    const TensorDesc& t = d.tensors[i];
    if (t.h < 0 || t.w < 0 || t.c < 0) return -1;
    // Factor by factor, each at most 2^31: no product overflows.
    int64_t bound = atLeastOne(t.h) * atLeastOne(t.w);
    if (bound > kMaxFloats) return -1;
    bound *= atLeastOne(t.c);
    if (bound > kMaxFloats) return -1;
    total += bound;
    if (total > kMaxFloats) return -1;
  }
  return total;
}

// Rough cost of a run: per operation its output's size times its window and,
// for convolutions, its input channels, plus the reads of its input. Stops
// counting past the budget (each factor is below 2^31 and the running count
// at most the budget, so no product overflows).
int64_t work(const ModelDesc& d) {
  int64_t total = 0;
  auto times = [](int64_t n, int32_t factor) { return n > kMaxWork ? n : n * atLeastOne(factor); };
  for (int32_t i = 0; i < d.opCount && total <= kMaxWork; ++i) {
    const OpDesc& o = d.ops[i];
    if (o.out < 0 || o.out >= d.tensorCount || o.in0 < 0 || o.in0 >= d.tensorCount) continue;
    const TensorDesc& out = d.tensors[o.out];
    const TensorDesc& in = d.tensors[o.in0];
    int64_t n = times(times(times(times(1, out.h), out.w), out.c), o.kernelH);
    n = times(n, o.kernelW);
    if (o.kind == OpKind::Conv || o.kind == OpKind::TransposedConv) n = times(n, in.c);
    total += n + times(times(times(1, in.h), in.w), in.c);
  }
  return total;
}

bool sameBits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

std::vector<float> outputsOf(const Network& net) {
  std::vector<float> values;
  for (int32_t t : {net.outputIndex(), net.output2Index()}) {
    const float* b = net.buffer(t);
    if (b) values.insert(values.end(), b, b + net.bufferSize(t));
  }
  return values;
}

std::vector<int64_t> elementsOf(const Network& net) {
  std::vector<int64_t> elements(net.shapes().size());
  for (size_t t = 0; t < elements.size(); ++t) elements[t] = static_cast<int64_t>(net.bufferSize(static_cast<int32_t>(t)));
  return elements;
}

void checkPlan(const Network& net) {
  const std::vector<int64_t> elements = elementsOf(net);
  if (const char* fault = findPlanFault(elements, net.lifetimes(), net.memoryPlan())) fail(fault);
  for (int32_t e : {net.inputIndex(), net.outputIndex(), net.output2Index()}) {
    const size_t n = net.bufferSize(e);
    if (n == 0) continue;
    if (!net.lifetimes()[static_cast<size_t>(e)].ownBuffer) fail("an input or output shares the arena");
    const float* a = net.buffer(e);
    for (size_t t = 0; t < elements.size(); ++t) {
      const float* b = net.buffer(static_cast<int32_t>(t));
      if (static_cast<int32_t>(t) != e && elements[t] > 0 && a < b + elements[t] && b < a + n) {
        fail("an input or output shares floats with another tensor");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodedModel model;
  fuzz::decodeModel(data, size, &model);
  const bool sound = findModelFault(model.desc).what == nullptr;
  if (totalFloats(model.desc) < 0) return 0;  // checked only: too large to allocate here

  Network net;
  const bool loaded = net.load(model.desc);
  if (loaded != sound) fail(loaded ? "load took a description the check refuses" : "load refused a sound description");
  if (!loaded || work(model.desc) > kMaxWork) return 0;

  checkPlan(net);
  // The same description with one buffer per tensor, for the comparison below.
  Network kept;
  if (!kept.load(model.desc, TensorStorage::OnePerTensor)) fail("load with one buffer per tensor refused it");

  // A deterministic input with a few special values.
  float* input = net.buffer(net.inputIndex());
  const size_t inputSize = net.bufferSize(net.inputIndex());
  for (size_t i = 0; input && i < inputSize; ++i) {
    input[i] = static_cast<float>(static_cast<int>((i * 2654435761u) % 2001) - 1000) / 500.0f;
  }
  if (input && inputSize > 2 && size % 7 == 0) {
    input[0] = INFINITY;
    input[1] = NAN;
  }
  // Every run starts from the same buffers: an operation may read a tensor
  // before a later one writes it, or write the input itself.
  std::vector<std::vector<float>> start(static_cast<size_t>(model.desc.tensorCount));
  for (int32_t t = 0; t < model.desc.tensorCount; ++t) {
    const float* b = net.buffer(t);
    if (b) start[static_cast<size_t>(t)].assign(b, b + net.bufferSize(t));
  }
  // Tensors of the arena start as NaN: a plan that lets a tensor be read
  // before this run writes it, or be overwritten while still needed, shows.
  auto restart = [&start](Network& n) {
    for (size_t t = 0; t < start.size(); ++t) {
      float* b = n.buffer(static_cast<int32_t>(t));
      if (b) std::copy(start[t].begin(), start[t].end(), b);
    }
    for (size_t t = 0; t < start.size(); ++t) {
      if (n.memoryPlan().offsets[t] == MemoryPlan::kNotInArena || n.storage() != TensorStorage::Shared) continue;
      float* b = n.buffer(static_cast<int32_t>(t));
      std::fill(b, b + n.bufferSize(static_cast<int32_t>(t)), NAN);
    }
  };

  restart(kept);
  kept.run(KernelPath::Scalar);
  const std::vector<float> reference = outputsOf(kept);
  for (KernelPath path : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2, KernelPath::Avx512}) {
    if (!kernelPathSupported(path)) continue;
    restart(net);
    const int previous = std::fegetround();
    std::fesetround(FE_UPWARD);
    net.run(path);
    if (std::fegetround() != FE_UPWARD) fail("a run changed the caller's rounding mode");
    std::fesetround(previous);
    const std::vector<float> got = outputsOf(net);
    if (got.size() != reference.size()) fail("outputs changed size");
    for (size_t i = 0; i < got.size(); ++i) {
      if (!sameBits(got[i], reference[i])) fail("a variant on the shared arena differs from the scalar run keeping every tensor");
    }
  }
  return 0;
}
