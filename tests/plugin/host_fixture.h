// Shared by the tests that drive plugin libraries through the host library,
// the way a VJ host does: one headless GL context per process and the paths
// of the plugin libraries under test.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/ffgl_host.h"
#include "tests/support/gl_fixture.h"

namespace fx::test {

// Built by this project: the shipped plugin and the test effect plugins.
const char* cctvPluginPath();
const char* personKeyPluginPath();
const char* probePluginPath();
const char* brokenPluginPath();

// The GL fixture, with the host library's collected plugin log messages
// cleared, and loading plugins with failure reporting.
class HostTest : public GlTest {
 protected:
  void SetUp() override;
  std::unique_ptr<host::Plugin> load(const char* path);
};

// Parameter indices of the probe plugin.
enum ProbeParam : uint32_t { kProbe = 0, kProbeA = 1, kProbeB = 2, kProbeC = 3, kProbeMix = 4 };
// The "Probe" value that selects an output mode.
inline float probeMode(int mode) { return static_cast<float>(mode) / 10.0f; }

}  // namespace fx::test
