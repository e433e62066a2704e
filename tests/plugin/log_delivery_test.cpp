// Where the log channel delivers: messages of other threads reach the host
// only at the next GL initialisation or processing call, in order, before the
// messages of that call itself.
#include <string>
#include <thread>

#include "base/log.h"
#include "tests/plugin/core_fixture.h"

namespace fx::test {
namespace {

class LogDeliveryTest : public CoreTest {
 protected:
  static void logFromWorker(int count, const char* prefix) {
    std::thread worker([&] {
      for (int i = 0; i < count; ++i) log("%s %d", prefix, i);
    });
    worker.join();
  }
};

TEST_F(LogDeliveryTest, WorkerMessagesArriveAtTheNextFrameBeforeItsOwn) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  messages().clear();
  logFromWorker(2, "worker");
  EXPECT_TRUE(messages().empty());  // nothing reaches the host off the GL thread
  ASSERT_TRUE(process(plugin));
  EXPECT_EQ(messages(), (std::vector<std::string>{"worker 0", "worker 1", "render 0"}));
}

TEST_F(LogDeliveryTest, WorkerMessagesArriveAtTheNextGlInitialisationBeforeItsOwn) {
  FxPlugin* first = instantiate();
  ASSERT_NE(first, nullptr);
  messages().clear();
  logFromWorker(1, "worker");
  RecordingEffect::logInit = true;
  FxPlugin* second = instantiate();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"worker 0", "init"}));
}

TEST_F(LogDeliveryTest, FortyQueuedGiveTheFirstThirtyTwo) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  messages().clear();
  logFromWorker(40, "m");
  ASSERT_TRUE(process(plugin));
  ASSERT_EQ(messages().size(), 33u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(messages()[i], "m " + std::to_string(i));
  EXPECT_EQ(messages()[32], "render 0");
}

TEST_F(LogDeliveryTest, FailedGlInitialisationIsLoggedOnceWithTheName) {
  RecordingEffect::failInit = true;
  EXPECT_EQ(instantiate(), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"init failed", "FX Test Core: GL init failed"}));
}

}  // namespace
}  // namespace fx::test
