// What a host learns about the shipped plugin before and without instances.
#include <cstring>

#include "tests/plugin/host_fixture.h"

namespace fx::test {
namespace {

using host::op::kGetInfo;
using host::op::kGetNumParameters;

class PluginInfoTest : public HostTest {};

TEST_F(PluginInfoTest, IdentityAndExtendedInfo) {
  auto plugin = load(cctvPluginPath());
  ASSERT_NE(plugin, nullptr);
  host::PluginInfo info;
  ASSERT_TRUE(plugin->readInfo(&info));
  EXPECT_EQ(info.apiMajor, 2u);
  EXPECT_EQ(info.apiMinor, 1u);
  EXPECT_EQ(info.id, "Zx08");
  EXPECT_EQ(info.name, "Zelvo FX CCTV");
  EXPECT_EQ(info.type, 0u);  // effect
  EXPECT_EQ(info.versionMajor, 1u);
  EXPECT_EQ(info.versionMinor, 0u);
  const std::string expected =
      "Security-camera look: low resolution, ghosting, yellow-green cast, raster and sensor noise (";
  EXPECT_EQ(info.description.compare(0, expected.size(), expected), 0) << info.description;
  EXPECT_EQ(info.description.back(), ')');
  EXPECT_FALSE(info.about.empty());
  EXPECT_EQ(info.minInputs, 1u);
  EXPECT_EQ(info.maxInputs, 1u);
}

TEST_F(PluginInfoTest, InfoRecordIsFixedWidthAndNulPadded) {
  auto plugin = load(cctvPluginPath());
  ASSERT_NE(plugin, nullptr);
  auto* record = static_cast<const host::PluginInfoRecord*>(plugin->call(kGetInfo, host::plugInt(0)).p);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::memcmp(record->id, "Zx08", 4), 0);
  // "Zelvo FX CCTV" is 13 characters: the remaining 3 of 16 are NULs.
  EXPECT_EQ(std::memcmp(record->name, "Zelvo FX CCTV\0\0\0", 16), 0);
}

TEST_F(PluginInfoTest, CapabilitiesAnswerAsDeclared) {
  auto plugin = load(cctvPluginPath());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->callInt(host::op::kGetPluginCaps, host::cap::kTopLeftTextureOrientation), 0u);
  EXPECT_EQ(plugin->callInt(host::op::kGetPluginCaps, host::cap::kMinimumInputFrames), 1u);
  EXPECT_EQ(plugin->callInt(host::op::kGetPluginCaps, host::cap::kMaximumInputFrames), 1u);
  EXPECT_EQ(plugin->callInt(host::op::kGetPluginCaps, 4), 0u);  // retired process-OpenGL capability
}

// Parameter queries work before initialise (34) and before any instance: the
// plugin makes its prototype on demand, and answers the same after 34, after
// deinitialise (2) and in an instance.
TEST_F(PluginInfoTest, PrototypeAnswersQueriesBeforeAnyInstance) {
  auto plugin = load(cctvPluginPath());
  ASSERT_NE(plugin, nullptr);
  ASSERT_FALSE(plugin->initialised());
  EXPECT_EQ(plugin->callInt(kGetNumParameters), 9u);
  const std::vector<host::ParamInfo> before = plugin->readParams();
  ASSERT_EQ(before.size(), 9u);

  ASSERT_TRUE(plugin->initialise());
  EXPECT_EQ(plugin->callInt(kGetNumParameters), 9u);
  ASSERT_TRUE(plugin->deinitialise());
  const std::vector<host::ParamInfo> after = plugin->readParams();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].defaultValue, before[i].defaultValue);
    EXPECT_EQ(after[i].group, before[i].group);
  }

  std::string error;
  auto instance = host::Instance::create(*plugin, 64, 48, &error);
  ASSERT_NE(instance, nullptr) << error;
  for (uint32_t i = 0; i < before.size(); ++i) {
    float value = -1.0f;
    ASSERT_TRUE(instance->param(i, &value));
    EXPECT_EQ(value, before[i].defaultValue) << before[i].name;  // defaults copied into the instance
  }
}

}  // namespace
}  // namespace fx::test
