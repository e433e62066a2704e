// The collector behind every loaded plugin's SetLogCallback.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "host/ffgl_host.h"

namespace fx::host {
namespace {

// The collected messages outlive a single test, hence the clearing at both ends. A null adds no
// entry while an empty string does, and the percent sign must come back unchanged.
TEST(LogCollectorTest, KeepsMessagesInOrderAndIgnoresNull) {
  clearLogMessages();
  LogCallbackFn collect = Plugin::collectorCallback();
  ASSERT_NE(collect, nullptr);
  collect("first");
  collect(nullptr);
  collect("");
  collect("third: 100 %");
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"first", "", "third: 100 %"}));
  clearLogMessages();
  EXPECT_TRUE(logMessages().empty());
}

TEST(LogCollectorTest, MessagesFromManyThreadsAllArrive) {
  clearLogMessages();
  LogCallbackFn collect = Plugin::collectorCallback();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Captures t by value, since the loop changes it while the thread runs.
    threads.emplace_back([collect, t] {
      const std::string text = "thread " + std::to_string(t);
      for (int i = 0; i < 500; ++i) collect(text.c_str());
    });
  }
  // All calls must have finished before the messages are read.
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> messages = logMessages();
  ASSERT_EQ(messages.size(), 2000u);
  // The total of 4 * 500 alone would miss one thread's lost message hidden by another's duplicate.
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "thread " + std::to_string(t)), 500) << t;
  clearLogMessages();
}

}  // namespace
}  // namespace fx::host
