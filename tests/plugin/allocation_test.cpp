// No allocation per frame: once warmed up, processed frames (effect and
// bypass) allocate nothing. Every C++ allocation in the process goes through
// the replaced global operator new below, the plugin library's included.
#include <atomic>
#include <cstdlib>
#include <new>

#include "gl/gl.h"
#include "tests/plugin/probe_support.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* countedAllocate(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace fx::test {
namespace {

class AllocationTest : public ProbeTest {};

TEST_F(AllocationTest, CountingSeesAnAllocation) {
  // The counter itself works (otherwise the next test could pass vacuously).
  gAllocations = 0;
  gCounting = true;
  auto* p = new int(3);
  gCounting = false;
  delete p;
  EXPECT_EQ(gAllocations.load(), 1);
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

  gAllocations = 0;
  gCounting = true;
  bool allDrawn = true;
  for (int i = 0; i < 100; ++i) {
    // Alternate effect and bypass frames, with parameter changes between.
    instance_->setParam(kProbeMix, (i % 2) ? 0.0f : 1.0f);
    instance_->setParam(kProbeA, static_cast<float>(i) / 100.0f);
    allDrawn = runner_->renderFrame(1.0 + i / 60.0) && allDrawn;
  }
  gCounting = false;
  EXPECT_TRUE(allDrawn);
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace fx::test
