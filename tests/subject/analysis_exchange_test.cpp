// The exchange between the GL thread and the worker on its own, without
// networks or GL: one frame at a time, stops, take-over of results, and a
// stand-in worker thread against a polling GL thread (also run under
// ThreadSanitizer).
#include "subject/analysis_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace fx {
namespace {

CapturedFrame wideFrame(bool face = false) {
  CapturedFrame frame;
  frame.network = SegmentationNetwork::Wide;
  frame.width = 4;
  frame.height = 2;
  frame.face = face;
  return frame;
}

TEST(AnalysisExchange, TakesOneFrameAtATimeAndNumbersThem) {
  AnalysisExchange exchange;
  const std::vector<std::uint8_t> bytes(32, 7);
  std::uint64_t number = 99;
  EXPECT_TRUE(exchange.idle());
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), number));
  EXPECT_EQ(number, 0u);
  EXPECT_FALSE(exchange.idle());
  // Pending: refused, nothing changes.
  EXPECT_FALSE(exchange.submit(bytes.data(), bytes.size(), wideFrame(true), number));
  EXPECT_EQ(number, 0u);

  std::vector<std::uint8_t> taken;
  CapturedFrame frame;
  std::uint64_t analysisFrame = 99;
  ASSERT_TRUE(exchange.waitForFrame(taken, frame, analysisFrame));
  EXPECT_EQ(taken, bytes);
  EXPECT_EQ(analysisFrame, 0u);
  EXPECT_FALSE(frame.face);  // the refused frame left nothing behind
  // Busy: still refused.
  EXPECT_TRUE(exchange.workerBusy());
  EXPECT_FALSE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), number));
  exchange.finishFrame();
  EXPECT_TRUE(exchange.idle());
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), number));
  EXPECT_EQ(number, 1u);
}

TEST(AnalysisExchange, FrameBuffersAreSwappedNotReallocated) {
  AnalysisExchange exchange;
  const std::vector<std::uint8_t> bytes(64, 1);
  std::vector<std::uint8_t> workerBuffer;
  workerBuffer.reserve(64);
  const std::uint8_t* workerStorage = workerBuffer.data();
  CapturedFrame frame;
  std::uint64_t n = 0;
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), n));
  ASSERT_TRUE(exchange.waitForFrame(workerBuffer, frame, n));
  exchange.finishFrame();
  // The worker's previous buffer is what the next frame is copied into.
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), n));
  ASSERT_TRUE(exchange.waitForFrame(workerBuffer, frame, n));
  EXPECT_EQ(workerBuffer.data(), workerStorage);
}

TEST(AnalysisExchange, AStopWinsOverAPendingFrameAndLeavesTheExchangeIdle) {
  AnalysisExchange exchange;
  const std::vector<std::uint8_t> bytes(32, 7);
  std::uint64_t n = 0;
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), n));
  exchange.requestStop();
  std::vector<std::uint8_t> taken;
  CapturedFrame frame;
  EXPECT_FALSE(exchange.waitForFrame(taken, frame, n));
  EXPECT_TRUE(taken.empty());
  exchange.resetAfterStop();
  EXPECT_TRUE(exchange.idle());
  // A new worker waits again instead of returning at once.
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), n));
  EXPECT_TRUE(exchange.waitForFrame(taken, frame, n));
}

// What lets a worker that loads its networks ahead of time stop loading.
TEST(AnalysisExchange, TellsTheWorkerWhenAFrameOrAStopWaits) {
  AnalysisExchange exchange;
  const std::vector<std::uint8_t> bytes(32, 7);
  std::vector<std::uint8_t> taken;
  CapturedFrame frame;
  std::uint64_t n = 0;
  EXPECT_FALSE(exchange.frameOrStopWaiting());
  ASSERT_TRUE(exchange.submit(bytes.data(), bytes.size(), wideFrame(), n));
  EXPECT_TRUE(exchange.frameOrStopWaiting());
  ASSERT_TRUE(exchange.waitForFrame(taken, frame, n));
  EXPECT_FALSE(exchange.frameOrStopWaiting());  // taken: being analysed
  exchange.finishFrame();
  exchange.requestStop();
  EXPECT_TRUE(exchange.frameOrStopWaiting());
  exchange.resetAfterStop();
  EXPECT_FALSE(exchange.frameOrStopWaiting());
}

TEST(AnalysisExchange, ResultsAreTakenOverOnceAndMoveTheFaceRegionOnlyWithAPerson) {
  AnalysisExchange exchange;
  std::uint64_t taken = 0;
  int calls = 0;
  const auto use = [&](const SubjectResult&, const std::uint8_t*, std::int32_t, std::int32_t, std::uint64_t,
                       const MaskVelocity&) { ++calls; };
  EXPECT_FALSE(exchange.takeNewResult(taken, use));

  SubjectResult nobody;
  std::vector<std::uint8_t> mask;  // a result without mask bytes is not taken over
  exchange.publish(nobody, mask, 0, 0, 0, false, MaskVelocity{});
  EXPECT_FALSE(exchange.takeNewResult(taken, use));
  const FaceRegion defaults;
  EXPECT_EQ(exchange.faceRegion().x0, defaults.x0);

  SubjectResult person;
  person.hasPerson = true;
  person.head[0] = 0.2f;
  person.head[1] = 0.3f;
  mask.assign(8, 200);
  MaskVelocity moving;
  moving.valid = true;
  moving.captureTime = 1.5;
  moving.gridColumns = 1;
  moving.gridRows = 1;
  moving.regions[0] = MotionVector{30.0f, -6.0f};
  exchange.publish(person, mask, 4, 2, 5, true, moving);
  EXPECT_TRUE(mask.empty());  // swapped: the exchange's previous (empty) mask came back
  EXPECT_NE(exchange.faceRegion().x0, defaults.x0);
  bool seen = false;
  EXPECT_TRUE(exchange.takeNewResult(taken, [&](const SubjectResult& r, const std::uint8_t* bytes, std::int32_t w,
                                                std::int32_t h, std::uint64_t frame, const MaskVelocity& v) {
    seen = r.hasPerson && bytes[0] == 200 && w == 4 && h == 2 && frame == 5;
    // The velocity travels with its mask.
    seen = seen && v.valid && v.captureTime == 1.5 && v.regions[0].dx == 30.0f && v.regions[0].dy == -6.0f;
  }));
  EXPECT_TRUE(seen);
  EXPECT_EQ(taken, 2u);
  EXPECT_FALSE(exchange.takeNewResult(taken, use));
  EXPECT_EQ(calls, 0);
}

// A stand-in worker publishes each frame's first byte as its mask; the GL
// thread polls, submits when idle and takes results over. Every result taken
// over belongs to the frame it names, sequences never repeat, and the stop
// joins a worker in any state.
// The crops the worker plans reach the capture whole: a GL thread reading
// the plan while the worker writes it sees one plan or the other, never a
// mix; a new worker starts from no plan, and the bytes a frame carries count
// its crops.
TEST(AnalysisExchange, CropPlansTravelWholeFromTheWorkerToTheCapture) {
  AnalysisExchange exchange;
  EXPECT_EQ(exchange.cropPlan().count, 0);
  const auto planOf = [](float x, std::int32_t count) {
    CropPlan plan;
    plan.count = count;
    for (std::int32_t i = 0; i < count; ++i) {
      plan.jobs[i].kind = i == 0 ? CropKind::Person : CropKind::Tile;
      plan.jobs[i].trackId = static_cast<std::uint32_t>(x * 100.0f);
      plan.jobs[i].rect = CropRect{x, x, x, x};
    }
    return plan;
  };
  std::thread worker([&] {
    for (int i = 1; i <= 2000; ++i) exchange.setCropPlan(planOf(i % 2 ? 0.25f : 0.5f, i % 2 ? 1 : kCropRunsPerFrame));
  });
  int mixed = 0;
  for (int i = 0; i < 2000; ++i) {
    const CropPlan plan = exchange.cropPlan();
    for (std::int32_t j = 0; j < plan.count; ++j) {
      const float x = plan.jobs[0].rect.x0;
      mixed += plan.jobs[j].rect.x0 != x || plan.jobs[j].rect.height != x ||
               plan.count != (x == 0.25f ? 1 : kCropRunsPerFrame);
    }
  }
  worker.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(exchange.cropPlan().count, kCropRunsPerFrame);
  exchange.requestStop();
  exchange.resetAfterStop();
  EXPECT_EQ(exchange.cropPlan().count, 0);

  CapturedFrame frame = wideFrame(true);
  frame.crops = planOf(0.5f, kCropRunsPerFrame);
  EXPECT_EQ(capturedCropsOffset(frame), 4u * 2u * 4u + kFaceCropBytes);
  EXPECT_EQ(capturedBytes(frame),
            capturedCropsOffset(frame) + static_cast<std::size_t>(kCropRunsPerFrame) * kCropSide * kCropSide * 4);
}

TEST(AnalysisExchange, AWorkerThreadAndAPollingGlThreadAgree) {
  AnalysisExchange exchange;
  std::thread worker([&] {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> mask;
    CapturedFrame captured;
    std::uint64_t analysisFrame = 0;
    while (exchange.waitForFrame(frame, captured, analysisFrame)) {
      mask.assign(static_cast<std::size_t>(captured.width) * captured.height, frame[0]);
      SubjectResult result;
      result.hasPerson = (analysisFrame % 2) == 0;
      // The capture time names the frame: it must arrive with that frame's mask.
      MaskVelocity velocity;
      velocity.valid = true;
      velocity.captureTime = static_cast<double>(analysisFrame);
      exchange.publish(result, mask, captured.width, captured.height, analysisFrame, result.hasPerson, velocity);
      exchange.finishFrame();
    }
  });

  constexpr std::uint64_t kFrames = 200;
  std::uint64_t submitted = 0;
  std::uint64_t taken = 0;
  std::uint64_t lastTaken = 0;
  int takeOvers = 0;
  bool consistent = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (lastTaken + 1 < kFrames && std::chrono::steady_clock::now() < deadline) {
    std::vector<std::uint8_t> bytes(8, static_cast<std::uint8_t>(submitted & 0xFF));
    std::uint64_t number = 0;
    if (submitted < kFrames && exchange.idle() && exchange.submit(bytes.data(), bytes.size(), wideFrame(), number)) {
      consistent &= number == submitted;
      ++submitted;
    }
    const std::uint64_t before = taken;
    exchange.takeNewResult(taken, [&](const SubjectResult& r, const std::uint8_t* mask, std::int32_t w, std::int32_t h,
                                      std::uint64_t frame, const MaskVelocity& v) {
      consistent &= mask[0] == static_cast<std::uint8_t>(frame & 0xFF) && w == 4 && h == 2;
      consistent &= v.valid && v.captureTime == static_cast<double>(frame);
      consistent &= r.hasPerson == ((frame % 2) == 0);
      lastTaken = frame;
      ++takeOvers;
    });
    consistent &= taken >= before;
    std::this_thread::yield();
  }
  exchange.requestStop();
  worker.join();
  exchange.resetAfterStop();
  EXPECT_TRUE(consistent);
  EXPECT_EQ(lastTaken + 1, kFrames);
  EXPECT_EQ(exchange.resultsPublished(), kFrames);
  EXPECT_GT(takeOvers, 0);
  EXPECT_TRUE(exchange.idle());
}

}  // namespace
}  // namespace fx
