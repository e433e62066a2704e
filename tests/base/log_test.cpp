// The log channel on its own: formatting, the GL thread's immediate delivery,
// the bounded queue of other threads' messages, truncation, and running
// without a host callback.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"

namespace fx {
namespace {

std::vector<std::string>& received() {
  static std::vector<std::string> messages;
  return messages;
}
void collect(const char* message) { received().emplace_back(message); }

void onOtherThread(void (*body)()) {
  std::thread worker(body);
  worker.join();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogCallback(&collect);
    flushLog();  // this thread is the GL thread; nothing left queued
    received().clear();
  }
  void TearDown() override { setLogCallback(nullptr); }
};

TEST_F(LogTest, GlThreadMessagesArriveAtOnceAsFormatted) {
  log("%s: %d %x %.1f %%", "name", -3, 255u, 1.25);
  EXPECT_EQ(received(), (std::vector<std::string>{"name: -3 ff 1.2 %"}));
}

TEST_F(LogTest, OtherThreadsWaitForTheNextFlushInOrder) {
  onOtherThread([] {
    log("one");
    log("two");
  });
  onOtherThread([] { log("three"); });
  EXPECT_TRUE(received().empty());
  flushLog();
  log("own");
  EXPECT_EQ(received(), (std::vector<std::string>{"one", "two", "three", "own"}));
  flushLog();  // delivered once only
  EXPECT_EQ(received().size(), 4u);
}

TEST_F(LogTest, QueueKeepsTheFirstThirtyTwo) {
  onOtherThread([] {
    for (int i = 0; i < 40; ++i) log("m%d", i);
  });
  flushLog();
  ASSERT_EQ(received().size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(received()[i], "m" + std::to_string(i));
  // The queue is open again after the flush.
  onOtherThread([] { log("later"); });
  flushLog();
  EXPECT_EQ(received().back(), "later");
}

TEST_F(LogTest, LongMessagesAreCutTo2047Characters) {
  static const std::string longText(3000, 'x');
  log("%s", longText.c_str());
  onOtherThread([] { log("%s", longText.c_str()); });
  flushLog();
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0], std::string(2047, 'x'));
  EXPECT_EQ(received()[1], std::string(2047, 'x'));
}

TEST_F(LogTest, WithoutCallbackNothingFailsAndTheQueueStillEmpties) {
  setLogCallback(nullptr);
  log("dropped on the GL thread");
  onOtherThread([] {
    for (int i = 0; i < 50; ++i) log("dropped %d", i);
  });
  flushLog();
  setLogCallback(&collect);
  flushLog();
  EXPECT_TRUE(received().empty());
  log("after");
  EXPECT_EQ(received(), (std::vector<std::string>{"after"}));
}

TEST_F(LogTest, FlushFromAnotherThreadMovesTheGlThread) {
  onOtherThread([] {
    flushLog();           // this worker is now the GL thread
    log("worker direct");  // delivered at once
  });
  EXPECT_EQ(received(), (std::vector<std::string>{"worker direct"}));
  log("main queued");  // the main thread is no longer the GL thread
  EXPECT_EQ(received().size(), 1u);
  flushLog();
  EXPECT_EQ(received().back(), "main queued");
}

// Before any GL hook ran there is no GL thread: even the host's own thread
// queues, and the first flush delivers. Runs in a fresh process.
TEST(LogBeforeFirstFlush, MessagesWaitForTheFirstGlHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setLogCallback(&collect);
        log("early");
        const bool waited = received().empty();
        flushLog();
        const bool delivered = received() == std::vector<std::string>{"early"};
        std::exit(waited && delivered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fx
