// The analysis worker and its exchange, with the built-in networks and no GL:
// frames handed in through the test seam, results read back under the mutex.
// Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "subject/frame_analysis.h"
#include "subject/subject.h"
#include "tests/subject/subject_test_peer.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

constexpr double kTimeout = 120.0;  // seconds; generous for sanitizer builds

std::vector<std::string>& logged() {
  static std::vector<std::string> messages;
  return messages;
}

void collect(const char* message) {
  logged().emplace_back(message);
}

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogCallback(&collect);
    flushLog();  // this thread is the GL thread: worker messages queue until a flush
    logged().clear();
    SubjectTestPeer::resetExceptionLog();
  }
  void TearDown() override { setLogCallback(nullptr); }

  static const std::vector<std::uint8_t>& demoFrame() {
    static const std::vector<std::uint8_t> frame =
        test::analysisImage(test::loadSourcePicture("assets/demo.png"), 256, 144);
    return frame;
  }
  static const std::vector<std::uint8_t>& rocketFrame() {
    static const std::vector<std::uint8_t> frame =
        test::analysisImage(test::loadSourcePicture("tests/data/rocket.png"), 256, 144);
    return frame;
  }

  // Hands a frame in and waits for its result; false when none came.
  static bool analyse(Subject& subject, const std::vector<std::uint8_t>& frame) {
    const std::uint64_t before = SubjectTestPeer(subject).resultsPublished();
    if (!SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{})) return false;
    return SubjectTestPeer(subject).waitForResult(before, kTimeout);
  }

  static std::vector<std::string> deliveredLog() {
    flushLog();
    return logged();
  }
};

TEST_F(WorkerTest, PublishesOneResultPerFrameWithItsMask) {
  ASSERT_FALSE(demoFrame().empty());
  Subject subject;
  EXPECT_FALSE(SubjectTestPeer(subject).workerRunning());  // constructed: no thread yet
  ASSERT_TRUE(analyse(subject, demoFrame()));
  const PublishedResult p = SubjectTestPeer(subject).published();
  EXPECT_EQ(p.sequence, 1u);
  EXPECT_TRUE(p.result.hasPerson);
  EXPECT_EQ(p.width, 256);
  EXPECT_EQ(p.height, 144);
  EXPECT_EQ(p.mask.size(), 256u * 144u);
  // The published face region follows the head of a result with a person.
  const FaceRegion defaults;
  EXPECT_NE(p.faceRegion.x0, defaults.x0);
  ASSERT_TRUE(analyse(subject, rocketFrame()));
  const PublishedResult q = SubjectTestPeer(subject).published();
  EXPECT_EQ(q.sequence, 2u);
  EXPECT_FALSE(q.result.hasPerson);
  // No person: the region stays where the last person put it.
  EXPECT_EQ(q.faceRegion.x0, p.faceRegion.x0);
  EXPECT_EQ(q.faceRegion.height, p.faceRegion.height);
}

TEST_F(WorkerTest, ExchangeTakesOneFrameAtATime) {
  Subject subject;
  const std::vector<std::uint8_t>& frame = demoFrame();
  ASSERT_TRUE(SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  // Pending or busy: a second frame is refused, never queued.
  EXPECT_FALSE(SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  ASSERT_TRUE(SubjectTestPeer(subject).waitForResult(0, kTimeout));
  EXPECT_EQ(SubjectTestPeer(subject).published().sequence, 1u);
}

TEST_F(WorkerTest, StoppingAWaitingWorkerReturns) {
  Subject subject;
  ASSERT_TRUE(analyse(subject, demoFrame()));
  EXPECT_TRUE(SubjectTestPeer(subject).workerRunning());
  subject.deinitGL();  // the worker sleeps on the condition variable: woken and joined
  EXPECT_FALSE(SubjectTestPeer(subject).workerRunning());
}

TEST_F(WorkerTest, StoppingABusyWorkerWaitsForItsFrameToBePublished) {
  Subject subject;
  const std::vector<std::uint8_t>& frame = demoFrame();
  ASSERT_TRUE(SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  // Busy means the frame was taken; the stop then waits for its result.
  while (!SubjectTestPeer(subject).workerBusy() && SubjectTestPeer(subject).published().sequence == 0)
    std::this_thread::yield();
  subject.deinitGL();
  EXPECT_FALSE(SubjectTestPeer(subject).workerRunning());
  EXPECT_EQ(SubjectTestPeer(subject).published().sequence, 1u);
}

TEST_F(WorkerTest, AnExceptionDropsTheFrameAndIsLoggedOncePerProcess) {
  Subject subject;
  ASSERT_TRUE(analyse(subject, demoFrame()));
  const PublishedResult before = SubjectTestPeer(subject).published();

  SubjectTestPeer(subject).failNextFrame();
  EXPECT_FALSE(analyse(subject, rocketFrame()));  // nothing published
  const PublishedResult after = SubjectTestPeer(subject).published();
  EXPECT_EQ(after.sequence, before.sequence);
  EXPECT_TRUE(after.result.hasPerson);  // the previous result stays in force
  EXPECT_EQ(after.mask, before.mask);
  EXPECT_EQ(deliveredLog(), std::vector<std::string>{"analysis frame skipped (exception)"});

  // A second failure, even in another subject, says nothing more.
  Subject other;
  SubjectTestPeer(other).failNextFrame();
  EXPECT_FALSE(analyse(other, demoFrame()));
  SubjectTestPeer(subject).failNextFrame();
  EXPECT_FALSE(analyse(subject, demoFrame()));
  EXPECT_EQ(deliveredLog().size(), 1u);

  // The worker carries on with the next frame.
  ASSERT_TRUE(analyse(subject, rocketFrame()));
  EXPECT_FALSE(SubjectTestPeer(subject).published().result.hasPerson);
}

// A new worker has no previous mask: its first result is the frame alone,
// exactly what a fresh subject makes of it, while the old worker would have
// blended it with the previous frame's mask.
TEST_F(WorkerTest, AfterARestartTheFirstMaskIsNotBlended) {
  Subject fresh;
  ASSERT_TRUE(analyse(fresh, rocketFrame()));
  const PublishedResult alone = SubjectTestPeer(fresh).published();

  Subject blended;
  ASSERT_TRUE(analyse(blended, demoFrame()));
  ASSERT_TRUE(analyse(blended, rocketFrame()));
  EXPECT_GT(SubjectTestPeer(blended).published().result.maskMotion, 0.0f);
  EXPECT_NE(SubjectTestPeer(blended).published().mask, alone.mask);

  Subject restarted;
  ASSERT_TRUE(analyse(restarted, demoFrame()));
  restarted.deinitGL();                            // stops the worker
  ASSERT_TRUE(analyse(restarted, rocketFrame()));  // starts a new one
  const PublishedResult first = SubjectTestPeer(restarted).published();
  EXPECT_EQ(first.result.maskMotion, 0.0f);
  EXPECT_EQ(first.mask, alone.mask);
}

TEST_F(WorkerTest, TwoSubjectsRunTwoWorkersSideBySide) {
  Subject a;
  Subject b;
  const std::vector<std::uint8_t>& frame = demoFrame();
  ASSERT_TRUE(SubjectTestPeer(a).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  ASSERT_TRUE(SubjectTestPeer(b).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  ASSERT_TRUE(SubjectTestPeer(a).waitForResult(0, kTimeout));
  ASSERT_TRUE(SubjectTestPeer(b).waitForResult(0, kTimeout));
  // Each with its own networks and scratch: the same frame, the same answer.
  EXPECT_EQ(SubjectTestPeer(a).published().mask, SubjectTestPeer(b).published().mask);
  EXPECT_TRUE(SubjectTestPeer(a).published().result.hasPerson);
}

TEST_F(WorkerTest, AFailedThreadStartIsLoggedOnceAndRetried) {
  Subject subject;
  const std::vector<std::uint8_t>& frame = demoFrame();
  SubjectTestPeer(subject).failThreadStarts(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
    EXPECT_FALSE(SubjectTestPeer(subject).workerRunning());
  }
  EXPECT_EQ(deliveredLog(), std::vector<std::string>{"cannot start analysis thread"});
  ASSERT_TRUE(analyse(subject, frame));  // the fourth start succeeds

  // After a success a new failure is worth a new message.
  subject.deinitGL();
  SubjectTestPeer(subject).failThreadStarts(2);
  EXPECT_FALSE(SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  EXPECT_FALSE(SubjectTestPeer(subject).submitFrame(frame.data(), frame.size(), 256, 144, false, FaceRegion{}));
  EXPECT_EQ(deliveredLog().size(), 2u);
}

}  // namespace
}  // namespace fx
