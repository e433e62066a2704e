#include "tests/plugin/host_fixture.h"

#include "host/gl_context.h"

namespace fx::test {

const char* cctvPluginPath() { return FX_CCTV_PLUGIN; }
const char* probePluginPath() { return FX_PROBE_PLUGIN; }
const char* brokenPluginPath() { return FX_BROKEN_PLUGIN; }

void HostTest::SetUp() {
  static host::GlContext* context = nullptr;
  static std::string error;
  if (!context) {
    context = new host::GlContext();  // lives for the process, like a host's
    if (!context->create(&error)) {
      delete context;
      context = nullptr;
    }
  }
  ASSERT_NE(context, nullptr) << error;
  ASSERT_TRUE(context->makeCurrent());
  host::clearLogMessages();
}

std::unique_ptr<host::Plugin> HostTest::load(const char* path) {
  std::string error;
  auto plugin = host::Plugin::load(path, &error);
  EXPECT_NE(plugin, nullptr) << error;
  return plugin;
}

}  // namespace fx::test
