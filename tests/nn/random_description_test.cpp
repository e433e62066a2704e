// Random, mostly broken descriptions: load must either refuse one or produce a
// network that runs in every kernel variant. Run under AddressSanitizer
// (scripts/test-sanitizers.sh), any read or write outside a table or a
// buffer fails the test.

#include "random_description.h"

#include <gtest/gtest.h>

#include <random>

#include "nn/model_builder.h"
#include "nn/model_check.h"
#include "nn/network.h"

namespace {

using fx::test::ModelBuilder;
using fx::test::randomDescription;

TEST(RandomDescriptions, AreRefusedOrRunWithinTheirBuffers) {
  std::mt19937 rng(4242);
  int accepted = 0;
  int refused = 0;
  fx::Network net;
  for (int trial = 0; trial < 4000; ++trial) {
    const ModelBuilder m = randomDescription(rng);
    const bool sound = fx::findModelFault(m.desc()).what == nullptr;
    ASSERT_EQ(net.load(m.desc()), sound) << "trial " << trial;
    if (!sound) {
      ++refused;
      ASSERT_FALSE(net.loaded());
      ASSERT_EQ(net.bufferSize(0), 0u);
      continue;
    }
    ++accepted;
    float* in = net.buffer(net.inputIndex());
    for (size_t i = 0; i < net.bufferSize(net.inputIndex()); ++i) in[i] = fx::test::randomValue(rng);
    for (fx::KernelPath path : fx::kKernelPaths) {
      net.run(path);
    }
  }
  // The generator reaches both outcomes often enough to mean something.
  EXPECT_GT(accepted, 500);
  EXPECT_GT(refused, 1000);
}

}  // namespace
