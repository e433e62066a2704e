// The parameter table as a host sees it: rows, groups, display texts, and
// what set and get do with values in and out of range.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/plugin/host_fixture.h"

namespace fx::test {
namespace {

// Each test runs SetUp again, so it starts with a plugin loaded and an instance made for it alone.
class ParamTableTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    plugin_ = load(cctvPluginPath());
    ASSERT_NE(plugin_, nullptr);
    std::string error;
    instance_ = host::Instance::create(*plugin_, 64, 48, &error);
    ASSERT_NE(instance_, nullptr) << error;
  }
  void TearDown() override {
    // The instance was created from *plugin_, so it goes first, and both go before the base
    // fixture tears down.
    instance_.reset();
    plugin_.reset();
    HostTest::TearDown();
  }

  float get(uint32_t index) {
    // NaN compares unequal to everything, so if the read fails without writing a value, the
    // caller's EXPECT_EQ fails too instead of matching by chance.
    float value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(instance_->param(index, &value));
    return value;
  }

  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Instance> instance_;
};

TEST_F(ParamTableTest, NineRowsInOrderWithGroupsAndDefaults) {
  struct Row {
    const char* name;
    float defaultValue;
    const char* group;
  };
  const Row expected[] = {
      {"Pixel Size", 0.95f, "Look"}, {"Ghosting", 0.55f, "Look"}, {"Color Cast", 0.3f, "Look"},
      {"Noise", 0.4f, "Look"},       {"Raster", 0.5f, "Look"},    {"Vignette", 0.45f, "Look"},
      {"Frame Rate", 0.4f, "Look"},  {"Scanlines", 0.4f, "Look"}, {"Mix", 1.0f, "Mix"},
  };
  const std::vector<host::ParamInfo> params = plugin_->readParams();
  // ASSERT rather than EXPECT: with a shorter table the loop below would read past the end of
  // params.
  ASSERT_EQ(params.size(), 9u);
  for (uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(params[i].index, i);
    EXPECT_EQ(params[i].name, expected[i].name);
    EXPECT_EQ(params[i].type, host::ptype::kStandard);
    EXPECT_EQ(params[i].defaultValue, expected[i].defaultValue);
    EXPECT_EQ(params[i].group, expected[i].group);
    EXPECT_EQ(params[i].rangeMin, 0.0f);
    EXPECT_EQ(params[i].rangeMax, 1.0f);
    EXPECT_TRUE(params[i].options.empty());
  }
}

TEST_F(ParamTableTest, DisplayTexts) {
  struct Case {
    const char* name;
    float value;
    const char* display;
  };
  // min + (max - min) * value in single precision, printed with the row's format.
  const Case cases[] = {
      {"Mix", 1.0f, "100 %"},          {"Mix", 0.0f, "0 %"},
      {"Ghosting", 0.55f, "55 %"},     {"Frame Rate", 0.4f, "28 fps"},  // 6 + 54 * 0.4 = 27.6
      {"Frame Rate", 1.0f, "60 fps"},  {"Frame Rate", 0.0f, "6 fps"},
      {"Pixel Size", 0.0f, "1.0 px"},  {"Pixel Size", 1.0f, "16.0 px"},
      {"Pixel Size", 0.5f, "8.5 px"},  {"Scanlines", 0.333f, "33 %"},
  };
  // The cases share one instance, each setting its row afresh. For Pixel Size the ends 1.0 and
  // 16.0 give 1 + 15 * 0.5 = 8.5 in the middle.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    const int index = plugin_->findParam(c.name);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(instance_->setParam(static_cast<uint32_t>(index), c.value));
    EXPECT_EQ(instance_->displayText(static_cast<uint32_t>(index)), c.display);
  }
}

TEST_F(ParamTableTest, SetClampsToZeroOne) {
  const uint32_t mix = 8;
  struct Case {
    float set;
    float stored;
  };
  // 1e30 is huge but finite, so it is clamped to 1 where infinity is refused. The -0.0 case passes
  // with either sign of zero stored, because the two compare equal.
  const Case cases[] = {{1.5f, 1.0f}, {-3.0f, 0.0f}, {0.25f, 0.25f}, {1e30f, 1.0f}, {-0.0f, 0.0f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(instance_->setParam(mix, c.set)) << c.set;
    EXPECT_EQ(get(mix), c.stored) << c.set;
  }
}

TEST_F(ParamTableTest, NanAndInfinityAreRefusedAndKeepTheValue) {
  const uint32_t ghosting = 1;
  // 0.7 is neither the default 0.55 nor a range end, so a refused set that reset or clamped the
  // row would show up below.
  ASSERT_TRUE(instance_->setParam(ghosting, 0.7f));
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(instance_->setParam(ghosting, bad)) << bad;
    EXPECT_EQ(get(ghosting), 0.7f);
  }
}

TEST_F(ParamTableTest, IndexPastTheLastIsRefused) {
  // Rows run from 0 to 8, so 9 is the first index past the end.
  EXPECT_FALSE(instance_->setParam(9, 0.5f));
  float value = 0.0f;
  EXPECT_FALSE(instance_->param(9, &value));
  EXPECT_EQ(instance_->displayText(9), "");
  EXPECT_EQ(plugin_->callInt(host::op::kGetParameterType, 9), host::kFfFail);
  EXPECT_EQ(plugin_->call(host::op::kGetParameterName, host::plugInt(9)).p, nullptr);
}

TEST_F(ParamTableTest, ValuesSurviveInstanceGlLifetimeAndAreIndependent) {
  std::string error;
  auto second = host::Instance::create(*plugin_, 32, 32, &error);
  ASSERT_NE(second, nullptr) << error;
  // Row 3 is Noise, default 0.4. Only the first instance gets 0.9, so storage shared between
  // instances would make second read 0.9 as well. second is destroyed when the body ends, before
  // TearDown resets plugin_.
  ASSERT_TRUE(instance_->setParam(3, 0.9f));
  float value = 0.0f;
  ASSERT_TRUE(second->param(3, &value));
  EXPECT_EQ(value, 0.4f);
  EXPECT_EQ(get(3), 0.9f);
}

}  // namespace
}  // namespace fx::test
