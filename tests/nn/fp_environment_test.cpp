// A run computes under the default floating-point environment whatever the
// calling thread has set, and hands the caller's environment back.

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(_M_X64)

#include <xmmintrin.h>

#include <cmath>

#include "nn/model_builder.h"
#include "nn/network.h"

namespace {

using fx::OpKind;
using fx::test::bitsOf;
using fx::test::makeOp;
using fx::test::ModelBuilder;

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kExceptionMasks = 0x1F80;

// Mul of a subnormal-producing pair, then Sigmoid (whose exp(100) overflows
// float32) and Relu of a NaN (an ordered comparison with a NaN).
ModelBuilder sensitiveModel() {
  ModelBuilder m;
  const int32_t a = m.tensor(1, 1, 4);
  const int32_t b = m.tensor(1, 1, 4);
  const int32_t product = m.tensor(1, 1, 4);
  const int32_t squashed = m.tensor(1, 1, 4);
  const int32_t rectified = m.tensor(1, 1, 4);
  fx::OpDesc mul = makeOp(OpKind::Mul, a, product);
  mul.in1 = b;
  m.add(mul);
  m.add(makeOp(OpKind::Sigmoid, a, squashed));
  m.add(makeOp(OpKind::Relu, b, rectified));
  return m;
}

struct Results {
  float product[4];
  float squashed[4];
  float rectified[4];
};

Results runWith(fx::Network& net, fx::KernelPath path, unsigned mxcsr, unsigned* mxcsrAfter) {
  const float a[4] = {1e-30f, 1e-40f, -100.0f, 2.0f};  // 1e-40 is subnormal
  const float b[4] = {1e-10f, 2.0f, NAN, 0.5f};
  std::copy(a, a + 4, net.buffer(0));
  std::copy(b, b + 4, net.buffer(1));
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(mxcsr);
  net.run(path);
  *mxcsrAfter = _mm_getcsr();
  _mm_setcsr(saved);
  Results r;
  std::copy(net.buffer(2), net.buffer(2) + 4, r.product);
  std::copy(net.buffer(3), net.buffer(3) + 4, r.squashed);
  std::copy(net.buffer(4), net.buffer(4) + 4, r.rectified);
  return r;
}

TEST(NetworkRun, IgnoresTheCallersFlushModesAndExceptionUnmasking) {
  const ModelBuilder m = sensitiveModel();
  fx::Network net;
  // The three results are read from their own tensors, not only the output.
  ASSERT_TRUE(net.load(m.desc(), fx::TensorStorage::OnePerTensor));
  const unsigned normal = _mm_getcsr();
  ASSERT_EQ(normal & (kFlushToZero | kDenormalsAreZero), 0u);

  for (fx::KernelPath path : fx::kKernelPaths) {
    unsigned after = 0;
    const Results expected = runWith(net, path, normal, &after);
    // The subnormal results really are subnormal, so flushing would show.
    ASSERT_EQ(std::fpclassify(expected.product[0]), FP_SUBNORMAL);
    ASSERT_EQ(std::fpclassify(expected.product[1]), FP_SUBNORMAL);
    EXPECT_EQ(bitsOf(expected.squashed[2]), bitsOf(0.0f));

    // Flush-to-zero and denormals-are-zero on, and overflow, invalid and
    // divide-by-zero unmasked (a trap would end the test binary).
    const unsigned hostile = (normal | kFlushToZero | kDenormalsAreZero) & ~kExceptionMasks;
    const Results got = runWith(net, path, hostile, &after);
    EXPECT_EQ(after, hostile) << "the caller's environment is restored";
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(bitsOf(got.product[i]), bitsOf(expected.product[i])) << i;
      EXPECT_EQ(bitsOf(got.squashed[i]), bitsOf(expected.squashed[i])) << i;
      EXPECT_EQ(bitsOf(got.rectified[i]), bitsOf(expected.rectified[i])) << i;
    }
  }
}

}  // namespace

#endif
