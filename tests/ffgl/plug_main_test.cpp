// The dispatcher behind plugMain, probed like a careless host would: retired
// and unknown codes, null and malformed records, unknown instances,
// out-of-range indices and garbage in the unused half of integer inputs.
// Every such call must return the failure value and leave the plugin working.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/ffgl_host.h"
#include "host/gl_context.h"

namespace fx::test {
namespace {

using host::kFfFail;
using host::kFfSuccess;
using host::PlugValue;
using host::plugInt;
using host::plugPtr;
namespace op = host::op;

PlugValue withGarbageHigh(uint32_t value) {
  PlugValue v;
  v.p = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF00000000ull});
  v.u = value;
  return v;
}

uint64_t bits(PlugValue v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

class PlugMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static host::GlContext* context = nullptr;
    static std::string error;
    if (!context) {
      context = new host::GlContext();
      if (!context->create(&error)) {
        delete context;
        context = nullptr;
      }
    }
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(context->makeCurrent());
    std::string loadError;
    plugin_ = host::Plugin::load(FX_CCTV_PLUGIN, &loadError);
    ASSERT_NE(plugin_, nullptr) << loadError;
  }
  void TearDown() override {
    instance_.reset();
    plugin_.reset();
  }
  void* makeInstance() {
    std::string error;
    instance_ = host::Instance::create(*plugin_, 32, 32, &error);
    EXPECT_NE(instance_, nullptr) << error;
    return instance_ ? instance_->handle() : nullptr;
  }
  uint32_t callInt(uint32_t code, PlugValue input, void* instance = nullptr) {
    return plugin_->call(code, input, instance).u;
  }

  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Instance> instance_;
};

TEST_F(PlugMainTest, RetiredAndUnknownCodesFail) {
  void* instance = makeInstance();
  const uint32_t codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 53, 99, 1000, 0xFFFFFFFFu};
  for (uint32_t code : codes) {
    EXPECT_EQ(callInt(code, plugInt(0)), kFfFail) << code;
    EXPECT_EQ(callInt(code, plugInt(0), instance), kFfFail) << code << " with an instance";
  }
  EXPECT_EQ(callInt(op::kGetNumParameters, plugInt(0)), 9u);  // still answering
}

TEST_F(PlugMainTest, InitialiseAndDeinitialiseRepeat) {
  EXPECT_EQ(callInt(op::kInitialiseV2, plugInt(0)), kFfSuccess);
  EXPECT_EQ(callInt(op::kInitialiseV2, plugInt(0)), kFfSuccess);
  EXPECT_EQ(callInt(op::kDeinitialise, plugInt(0)), kFfSuccess);
  EXPECT_EQ(callInt(op::kGetNumParameters, plugInt(0)), 9u);
  EXPECT_EQ(callInt(op::kDeinitialise, plugInt(0)), kFfSuccess);
  EXPECT_EQ(callInt(op::kDeinitialise, plugInt(0)), kFfSuccess);
}

TEST_F(PlugMainTest, IntegerResultsHaveAZeroHighHalf) {
  EXPECT_EQ(bits(plugin_->call(op::kGetNumParameters, plugInt(0))), 9u);
  EXPECT_EQ(bits(plugin_->call(op::kGetParameterType, plugInt(0))), host::ptype::kStandard);
  EXPECT_EQ(bits(plugin_->call(op::kGetParameterType, plugInt(42))), 0xFFFFFFFFull);
}

TEST_F(PlugMainTest, GarbageInTheHighHalfOfIntegerInputsIsIgnored) {
  void* instance = makeInstance();
  EXPECT_STREQ(static_cast<const char*>(plugin_->call(op::kGetParameterName, withGarbageHigh(3)).p), "Noise");
  EXPECT_EQ(callInt(op::kGetParameterType, withGarbageHigh(8)), host::ptype::kStandard);
  EXPECT_EQ(callInt(op::kGetParameterDefault, withGarbageHigh(8)), callInt(op::kGetParameterDefault, plugInt(8)));
  EXPECT_EQ(callInt(op::kGetPluginCaps, withGarbageHigh(host::cap::kMaximumInputFrames)), 1u);
  EXPECT_EQ(callInt(op::kGetParameter, withGarbageHigh(8), instance), 0x3F800000u);  // 1.0f
  EXPECT_STREQ(static_cast<const char*>(plugin_->call(op::kGetParameterDisplay, withGarbageHigh(8), instance).p),
               "100 %");
  EXPECT_EQ(callInt(op::kGetInputStatus, withGarbageHigh(0), instance), 1u);
}

TEST_F(PlugMainTest, NullRecordsFail) {
  void* instance = makeInstance();
  const uint32_t instanceCodes[] = {op::kSetParameter, op::kProcessOpenGL,       op::kSetTime,
                                    op::kResize,       op::kSetBeatInfo,         op::kSetHostInfo,
                                    op::kSetParameterElementValue, op::kGetParamDisplayName, 46};
  for (uint32_t code : instanceCodes) EXPECT_EQ(callInt(code, plugPtr(nullptr), instance), kFfFail) << code;
  const uint32_t globalCodes[] = {op::kGetRange, op::kGetParamGroup, op::kGetParameterElementValue,
                                  op::kGetThumbnail};
  for (uint32_t code : globalCodes) EXPECT_EQ(callInt(code, plugPtr(nullptr)), kFfFail) << code;
  EXPECT_EQ(plugin_->call(op::kGetParameterElementName, plugPtr(nullptr)).p, nullptr);
  EXPECT_EQ(plugin_->call(44, plugPtr(nullptr)).p, nullptr);

  // A failed instantiation returns the failure value in the low half of the
  // pointer, never null.
  EXPECT_EQ(bits(plugin_->call(op::kInstantiateGL, plugPtr(nullptr))), 0xFFFFFFFFull);
}

TEST_F(PlugMainTest, InstanceCodesNeedALiveInstance) {
  int notAnInstance = 0;
  void* destroyed = makeInstance();
  instance_.reset();  // code 19: the handle is stale from here on
  for (void* bad : {static_cast<void*>(nullptr), static_cast<void*>(&notAnInstance), destroyed}) {
    const host::ViewportRecord viewport{0, 0, 32, 32};
    const double time = 1.0;
    const host::BeatInfoRecord beat{120.0f, 0.0f};
    const host::SetParameterRecord set{0, plugInt(0)};
    EXPECT_EQ(callInt(op::kSetParameter, plugPtr(&set), bad), kFfFail);
    EXPECT_EQ(callInt(op::kGetParameter, plugInt(0), bad), kFfFail);
    EXPECT_EQ(plugin_->call(op::kGetParameterDisplay, plugInt(0), bad).p, nullptr);
    EXPECT_EQ(callInt(op::kSetTime, plugPtr(&time), bad), kFfFail);
    EXPECT_EQ(callInt(op::kResize, plugPtr(&viewport), bad), kFfFail);
    EXPECT_EQ(callInt(op::kSetBeatInfo, plugPtr(&beat), bad), kFfFail);
    EXPECT_EQ(callInt(op::kConnect, plugInt(0), bad), kFfFail);
    EXPECT_EQ(callInt(op::kDisconnect, plugInt(0), bad), kFfFail);
    EXPECT_EQ(callInt(op::kGetInputStatus, plugInt(0), bad), kFfFail);
    EXPECT_EQ(callInt(op::kSetSampleRate, plugInt(48000), bad), kFfFail);
    EXPECT_EQ(callInt(op::kDeinstantiateGL, plugInt(0), bad), kFfFail);
  }
}

TEST_F(PlugMainTest, OutOfRangeIndicesFail) {
  void* instance = makeInstance();
  for (uint32_t index : {9u, 10u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(plugin_->call(op::kGetParameterName, plugInt(index)).p, nullptr);
    EXPECT_EQ(callInt(op::kGetParameterDefault, plugInt(index)), kFfFail);
    EXPECT_EQ(callInt(op::kGetParameterType, plugInt(index)), kFfFail);
    EXPECT_EQ(callInt(op::kGetNumParameterElements, plugInt(index)), kFfFail);
    EXPECT_EQ(callInt(op::kGetParameter, plugInt(index), instance), kFfFail);
    const host::SetParameterRecord set{index, plugInt(0)};
    EXPECT_EQ(callInt(op::kSetParameter, plugPtr(&set), instance), kFfFail);
    host::GetRangeRecord range{index, -5.0f, -5.0f};
    EXPECT_EQ(callInt(op::kGetRange, plugPtr(&range)), kFfFail);
    char buffer[8] = {};
    host::GetStringRecord group{index, {buffer, sizeof buffer}};
    EXPECT_EQ(callInt(op::kGetParamGroup, plugPtr(&group)), kFfFail);
    const host::ElementRequest element{index, 0};
    EXPECT_EQ(plugin_->call(op::kGetParameterElementName, plugPtr(&element)).p, nullptr);
    EXPECT_EQ(callInt(op::kGetParameterElementValue, plugPtr(&element)), kFfFail);
  }
  EXPECT_EQ(callInt(op::kGetInputStatus, plugInt(1), instance), kFfFail);  // one input only
}

TEST_F(PlugMainTest, GroupCopiesAtMostMaxToWriteWithoutTerminator) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  host::GetStringRecord request{0, {buffer, 2}};
  ASSERT_EQ(callInt(op::kGetParamGroup, plugPtr(&request)), kFfSuccess);
  EXPECT_EQ(std::string(buffer, 8), "Lo######");
  request.buffer.maxToWrite = 0;
  EXPECT_EQ(callInt(op::kGetParamGroup, plugPtr(&request)), kFfFail);
  request.buffer.address = nullptr;
  request.buffer.maxToWrite = 8;
  EXPECT_EQ(callInt(op::kGetParamGroup, plugPtr(&request)), kFfFail);
}

TEST_F(PlugMainTest, SdkStyleAnswersForQueriesWithoutContent) {
  void* instance = makeInstance();
  EXPECT_EQ(plugin_->call(op::kGetPluginShortName, plugInt(0)).p, nullptr);
  EXPECT_EQ(callInt(op::kGetNumParameterElements, plugInt(0)), 0u);  // a standard parameter
  const host::ElementRequest element{0, 0};
  EXPECT_EQ(plugin_->call(op::kGetParameterElementName, plugPtr(&element)).p, nullptr);
  EXPECT_EQ(callInt(op::kGetParameterUsage, plugInt(0)), 0u);
  EXPECT_EQ(callInt(45, plugInt(0), instance), 1u);  // visible
  // Visibility is also asked while enumerating, before any instance exists.
  EXPECT_EQ(callInt(45, plugInt(8)), 1u);
  EXPECT_EQ(callInt(45, plugInt(9)), kFfFail);
  EXPECT_EQ(callInt(43, plugInt(0)), 0u);           // no file extensions
  EXPECT_EQ(callInt(47, plugInt(0)), 0u);           // no separators
  struct {
    uint32_t count;
    void* events;
  } events{5, nullptr};
  EXPECT_EQ(callInt(46, plugPtr(&events), instance), kFfSuccess);
  EXPECT_EQ(events.count, 0u);
  char name[4];
  std::memset(name, '#', sizeof name);
  host::GetStringRecord displayName{0, {name, sizeof name}};
  EXPECT_EQ(callInt(op::kGetParamDisplayName, plugPtr(&displayName), instance), kFfSuccess);
  EXPECT_EQ(std::string(name, 4), "####");  // empty: the host shows the parameter's name
  EXPECT_EQ(callInt(49, plugInt(16), instance), kFfFail);  // top-left orientation is not offered
}

TEST_F(PlugMainTest, HostCallsWithoutVisibleEffectSucceed) {
  void* instance = makeInstance();
  const double time = 12.5;
  EXPECT_EQ(callInt(op::kSetTime, plugPtr(&time), instance), kFfSuccess);
  const host::HostInfoRecord info{nullptr, nullptr};  // missing texts are taken as empty
  EXPECT_EQ(callInt(op::kSetHostInfo, plugPtr(&info), instance), kFfSuccess);
  const host::HostInfoRecord named{"Host", "1.0"};
  EXPECT_EQ(callInt(op::kSetHostInfo, plugPtr(&named), instance), kFfSuccess);
  EXPECT_EQ(callInt(op::kSetSampleRate, plugInt(48000), instance), kFfSuccess);
  EXPECT_EQ(callInt(op::kConnect, plugInt(0), instance), kFfSuccess);
  EXPECT_EQ(callInt(op::kDisconnect, plugInt(0), instance), kFfSuccess);
}

// Hosts load and unload plugin libraries while they scan their folders. The
// library kept its log channel and dispatcher on the heap and never freed
// them, so each load and unload lost them; now nothing of a cycle stays.
// glibc's in-use count also holds the chunks parked in its per-thread cache,
// which moves by kilobytes on its own: ctest runs this with that cache off.
// (Under AddressSanitizer glibc's counters see nothing; its leak check at
// exit covers the same.)
TEST_F(PlugMainTest, LoadAndUnloadCyclesGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "glibc's heap counters do not see AddressSanitizer's heap";
#endif
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!tunables || !std::strstr(tunables, "glibc.malloc.tcache_count=0")) {
    GTEST_SKIP() << "needs GLIBC_TUNABLES=glibc.malloc.tcache_count=0 (ctest sets it)";
  }
  auto cycle = [] {
    std::string error;
    auto plugin = host::Plugin::load(FX_CCTV_PLUGIN, &error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->initialise());
    ASSERT_EQ(plugin->readParams().size(), 9u);
    auto instance = host::Instance::create(*plugin, 16, 16, &error);
    ASSERT_NE(instance, nullptr) << error;
  };
  plugin_.reset();
  cycle();  // the first one settles the GL driver and the loader
  const struct mallinfo2 before = mallinfo2();
  constexpr int kCycles = 40;
  for (int i = 0; i < kCycles; ++i) cycle();
  const struct mallinfo2 after = mallinfo2();
  const long grown =
      static_cast<long>(after.uordblks + after.hblkhd) - static_cast<long>(before.uordblks + before.hblkhd);
  // The channel and the dispatcher came to over 200 bytes a cycle.
  EXPECT_LT(grown, kCycles * 64) << "bytes kept after " << kCycles << " load/unload cycles";
}

}  // namespace
}  // namespace fx::test
