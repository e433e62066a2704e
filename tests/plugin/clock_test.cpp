// The instance clock, driven through the clock seam: first frame, short and
// long gaps, a pause that restarts the effect's time, equal readings, and
// frames that fail before or after the clock step.
#include <atomic>
#include <thread>
#include <vector>

#include "plugin/clock.h"
#include "tests/plugin/core_fixture.h"

namespace fx::test {
namespace {

std::int64_t gNow = 0;
std::int64_t fakeClock() { return gNow; }

constexpr std::int64_t kMs = 1000000;

class ClockTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gNow = 5000 * kMs;  // any origin: the first reading becomes time 0
    setClockSourceForTesting(&fakeClock);
  }
  void TearDown() override {
    CoreTest::TearDown();
    setClockSourceForTesting(nullptr);
  }
};

TEST_F(ClockTest, FrameTimesFollowTheClock) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  RecordingEffect& effect = effectOf(plugin);
  struct Step {
    std::int64_t advanceMs;
    double time;
    double deltaTime;
    std::int64_t frameNumber;
  };
  const Step steps[] = {
      {0, 0.0, 1.0 / 60.0, 0},  // first frame
      {10, 0.01, 0.01, 1},      // 10 ms later
      {500, 0.51, 0.25, 2},     // 0.5 s: delta clamped, time keeps growing
      {1500, 0.0, 0.25, 3},     // 1.5 s pause: time restarts at 0
      {0, 0.0, 0.0, 4},         // the same reading: no time passed
      {250, 0.25, 0.25, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frameNumber);
    gNow += s.advanceMs * kMs;
    ASSERT_TRUE(process(plugin));
    EXPECT_EQ(effect.last.time, s.time);
    EXPECT_EQ(effect.last.deltaTime, s.deltaTime);
    EXPECT_EQ(effect.last.frameNumber, s.frameNumber);
  }
}

TEST_F(ClockTest, RefusedInputDoesNotAdvanceTheClock) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  RecordingEffect& effect = effectOf(plugin);
  ASSERT_TRUE(process(plugin));
  gNow += 20 * kMs;
  input_.handle = 0;
  EXPECT_FALSE(process(plugin));
  input_.handle = inputTexture_;
  gNow += 30 * kMs;
  ASSERT_TRUE(process(plugin));
  EXPECT_DOUBLE_EQ(effect.last.deltaTime, 0.05);  // from the last good frame
  EXPECT_DOUBLE_EQ(effect.last.time, 0.05);
  EXPECT_EQ(effect.last.frameNumber, 1);
}

TEST_F(ClockTest, ZeroViewportAdvancesTheClockButNotTheFrameCounter) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  RecordingEffect& effect = effectOf(plugin);
  ASSERT_TRUE(process(plugin));
  const ffgl::ViewportStruct empty{0, 0, 0, 48};
  ASSERT_EQ(plugMain(ffgl::kResize, ffgl::mixedFromPointer(&empty), plugin).uintValue, ffgl::kSuccess);
  gNow += 40 * kMs;
  EXPECT_FALSE(process(plugin));
  EXPECT_EQ(effect.renders, 1);
  const ffgl::ViewportStruct size{0, 0, 64, 48};
  ASSERT_EQ(plugMain(ffgl::kResize, ffgl::mixedFromPointer(&size), plugin).uintValue, ffgl::kSuccess);
  gNow += 10 * kMs;
  ASSERT_TRUE(process(plugin));
  EXPECT_DOUBLE_EQ(effect.last.deltaTime, 0.01);  // measured from the refused call
  EXPECT_DOUBLE_EQ(effect.last.time, 0.05);
  EXPECT_EQ(effect.last.frameNumber, 1);
}

TEST_F(ClockTest, ClockSurvivesGlReinitialisation) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  RecordingEffect& effect = effectOf(plugin);
  ASSERT_TRUE(process(plugin));
  gNow += 100 * kMs;
  ASSERT_TRUE(process(plugin));
  ASSERT_EQ(plugin->deinitGL(), ffgl::kSuccess);
  const ffgl::ViewportStruct viewport{0, 0, 64, 48};
  ASSERT_EQ(plugin->initGL(viewport), ffgl::kSuccess);
  gNow += 100 * kMs;
  ASSERT_TRUE(process(plugin));
  EXPECT_DOUBLE_EQ(effect.last.time, 0.2);
  EXPECT_EQ(effect.last.frameNumber, 2);
}

// Two instances on two threads take their first readings at the same moment:
// this thread reads first, the other reads 1 ms later but sets the origin
// first. Simulated by taking the other reading from inside the first one.
bool gOtherThreadRead = false;
std::int64_t racingClock() {
  if (gOtherThreadRead) return gNow;
  gOtherThreadRead = true;
  const std::int64_t mine = gNow;
  gNow += kMs;
  clockSeconds();
  return mine;
}

TEST_F(ClockTest, ReadingTakenJustBeforeAnotherThreadsOriginCountsAsFirstFrame) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  RecordingEffect& effect = effectOf(plugin);
  gOtherThreadRead = false;
  setClockSourceForTesting(&racingClock);
  ASSERT_TRUE(process(plugin));
  EXPECT_EQ(effect.last.time, 0.0);
  gNow += 10 * kMs;
  ASSERT_TRUE(process(plugin));
  // The second frame is measured from the first, not taken for a first frame.
  EXPECT_DOUBLE_EQ(effect.last.deltaTime, 0.01);
  EXPECT_DOUBLE_EQ(effect.last.time, 0.01);
  EXPECT_EQ(effect.last.frameNumber, 1);
}

// Several instances on several threads taking their first readings at once:
// one of the readings becomes the origin, and no thread sees a negative time
// or a time beyond the readings taken. Run under ThreadSanitizer too.
TEST(ClockOrigin, ConcurrentFirstReadersAgreeOnOneOrigin) {
  static std::atomic<std::int64_t> ticks{1000 * kMs};
  setClockSourceForTesting([] { return ticks.fetch_add(kMs); });
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<double> seen(kThreads, -1.0);
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([t, &go, &seen] {
      while (!go.load()) {
      }
      seen[static_cast<size_t>(t)] = clockSeconds();
    });
  }
  go.store(true);
  for (std::thread& r : readers) r.join();
  setClockSourceForTesting(nullptr);
  int zeros = 0;
  for (double s : seen) {
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, kThreads * 0.001 + 1e-9);  // at most the other readings' ticks
    zeros += s == 0.0;
  }
  EXPECT_GE(zeros, 1) << "one reading is the origin";
}

}  // namespace
}  // namespace fx::test
