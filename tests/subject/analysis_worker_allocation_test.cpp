// The worker loop allocates nothing per frame once warm: the frame and mask
// buffers are swapped between the exchange and the worker, not copied into
// new ones. Counts the C++ allocations of the whole process (both threads)
// while frames go through the exchange.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "subject/subject.h"
#include "tests/subject/subject_test_peer.h"
#include "tests/subject/test_pictures.h"
#include "tests/support/allocation_counter.h"

namespace fx {
namespace {

TEST(WorkerAllocation, SteadyStateFramesThroughTheExchangeAllocateNothing) {
  const test::RgbPicture demo = test::loadSourcePicture("assets/demo.png");
  ASSERT_FALSE(demo.rgb.empty());
  const FaceRegion region{0.27f, 0.6f, 0.35f, 0.35f};
  std::vector<std::uint8_t> frame = test::analysisImage(demo, 256, 144);
  test::appendFaceCrop(demo, region, frame);

  Subject subject;
  auto analyse = [&] {
    const std::uint64_t before = SubjectTestPeer(subject).resultsPublished();
    return SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, true, region) &&
           SubjectTestPeer(subject).waitForResult(before, 120.0);
  };
  // Warm-up: the thread, its networks, and both buffers of each swapped pair.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(analyse());

  test::beginCountingAllocations();
  bool all = true;
  for (int i = 0; i < 5; ++i) all &= analyse();
  const long allocations = test::endCountingAllocations();
  EXPECT_TRUE(all);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(SubjectTestPeer(subject).published().sequence, 9u);
}

}  // namespace
}  // namespace fx
