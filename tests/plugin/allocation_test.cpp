// No allocation per frame: once warmed up, processed frames (effect and
// bypass) allocate nothing. Every C++ allocation in the process goes through
// the global operator new that tests/support/allocation_counter.cpp replaces,
// the plugin library's included.
#include "gl/gl.h"
#include "tests/plugin/probe_support.h"
#include "tests/support/allocation_counter.h"

namespace fx::test {
namespace {

class AllocationTest : public ProbeTest {};

TEST_F(AllocationTest, CountingSeesAnAllocation) {
  // The counter itself works (otherwise the next test could pass vacuously).
  beginCountingAllocations();
  int* volatile p = new int(3);  // volatile: the compiler may not elide the pair
  const long allocations = endCountingAllocations();
  delete p;
  EXPECT_EQ(allocations, 1);
}

TEST_F(AllocationTest, HundredFramesAfterWarmUpAllocateNothing) {
  set(kProbe, probeMode(0));
  // Warm-up: the first effect and bypass frames fill the uniform caches.
  for (int i = 0; i < 3; ++i) {
    set(kProbeMix, 1.0f);
    ASSERT_TRUE(runner_->renderFrame(i / 60.0));
    set(kProbeMix, 0.0f);
    ASSERT_TRUE(runner_->renderFrame(i / 60.0));
  }
  glFinish();

  beginCountingAllocations();
  bool allDrawn = true;
  for (int i = 0; i < 100; ++i) {
    // Alternate effect and bypass frames, with parameter changes between.
    instance_->setParam(kProbeMix, (i % 2) ? 0.0f : 1.0f);
    instance_->setParam(kProbeA, static_cast<float>(i) / 100.0f);
    allDrawn = runner_->renderFrame(1.0 + i / 60.0) && allDrawn;
  }
  const long allocations = endCountingAllocations();
  EXPECT_TRUE(allDrawn);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace fx::test
