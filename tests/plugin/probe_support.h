// Helpers for tests that drive the probe plugin through the host library.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "tests/plugin/host_fixture.h"

namespace fx::test {

using Rgba = std::array<int, 4>;

// An instance of the probe plugin with a frame runner of its size.
class ProbeTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes (or remakes) the instance and runner at this size.
  void makeInstance(uint32_t width, uint32_t height);
  // Uploads a picture of the instance's size, all pixels this colour.
  void setUniformInput(const Rgba& colour);
  void set(uint32_t index, float value);
  // Renders one frame and returns the output pixel at (x, y), top row first.
  Rgba frame(int x = 0, int y = 0);
  Rgba pixel(int x, int y);

  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Instance> instance_;
  std::unique_ptr<host::FrameRunner> runner_;
  host::Image output_;
};

// Random RGBA bytes, alpha included (fixed seed).
host::Image randomPicture(int width, int height, uint32_t seed);

}  // namespace fx::test
