// The log channel on its own: formatting, the GL thread's immediate delivery,
// the bounded queue of other threads' messages, truncation, and running
// without a host callback.
#include <algorithm>
#include <atomic>
#include <cstdio>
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

// Loggers on several threads while the GL thread logs and flushes: the host's
// callback runs on the GL thread only, each thread's messages arrive in the
// order it logged them, none twice, and a flush delivers at most the 32 that
// fit the queue. Run under ThreadSanitizer (scripts/test-thread-sanitizer.sh)
// this also shows any access to the channel outside its lock and atomics.
TEST_F(LogTest, ConcurrentLoggersAndFlushesKeepOrderAndStayOnTheGlThread) {
  static std::thread::id glThread;
  static bool offThread;
  glThread = std::this_thread::get_id();
  offThread = false;
  setLogCallback([](const char* message) {
    if (std::this_thread::get_id() != glThread) offThread = true;
    received().emplace_back(message);
  });
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([t, &running] {
      for (int i = 0; i < kEach; ++i) log("%d %d", t, i);
      running.fetch_sub(1);
    });
  }
  size_t mostInOneFlush = 0;
  int own = 0;
  while (running.load() > 0) {
    const size_t before = received().size();
    flushLog();
    mostInOneFlush = std::max(mostInOneFlush, received().size() - before);
    log("gl %d", own++);
  }
  for (std::thread& t : loggers) t.join();
  flushLog();

  EXPECT_FALSE(offThread) << "the host's callback ran on another thread";
  EXPECT_LE(mostInOneFlush, 32u);
  int last[kThreads] = {-1, -1, -1, -1};
  int delivered = 0;
  int glLast = -1;
  for (const std::string& m : received()) {
    int t = -1, i = -1;
    if (std::sscanf(m.c_str(), "gl %d", &i) == 1) {
      EXPECT_EQ(i, glLast + 1) << "the GL thread's own messages arrive at once, in order";
      glLast = i;
      continue;
    }
    ASSERT_EQ(std::sscanf(m.c_str(), "%d %d", &t, &i), 2) << m;
    ASSERT_TRUE(t >= 0 && t < kThreads) << m;
    EXPECT_GT(i, last[t]) << "thread " << t << " out of order or twice";
    last[t] = i;
    ++delivered;
  }
  EXPECT_EQ(glLast, own - 1);
  EXPECT_GT(delivered, 0);
  EXPECT_LE(delivered, kThreads * kEach);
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
