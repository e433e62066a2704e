/*
 * Supplies plugin library paths from macros that must be defined when this is compiled, and loads
 * libraries so that a failure is recorded in the running test.
 */
#include "tests/plugin/host_fixture.h"


namespace fx::test {

const char* cctvPluginPath() { return FX_CCTV_PLUGIN; }
const char* personKeyPluginPath() { return FX_PERSON_KEY_PLUGIN; }
const char* probePluginPath() { return FX_PROBE_PLUGIN; }
const char* brokenPluginPath() { return FX_BROKEN_PLUGIN; }

void HostTest::SetUp() {
  GlTest::SetUp();
  host::clearLogMessages();
}

std::unique_ptr<host::Plugin> HostTest::load(const char* path) {
  std::string error;
  auto plugin = host::Plugin::load(path, &error);
  // EXPECT, since ASSERT cannot be used in a function that returns a value; callers must check for
  // null themselves.
  EXPECT_NE(plugin, nullptr) << error;
  return plugin;
}

}  // namespace fx::test
