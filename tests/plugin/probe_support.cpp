/*
 * Keeps a plugin, an instance and a frame runner together for tests that set parameters, render
 * and read bytes back. The runner is built on the instance and the instance on the plugin, so
 * teardown and remaking release them in the reverse order. A remade instance starts with
 * transparent black input of its own size.
 */
#include "tests/plugin/probe_support.h"

namespace fx::test {

void ProbeTest::SetUp() {
  HostTest::SetUp();
  plugin_ = load(probePluginPath());
  ASSERT_NE(plugin_, nullptr);
  makeInstance(64, 48);
}

void ProbeTest::TearDown() {
  runner_.reset();
  instance_.reset();
  plugin_.reset();
  HostTest::TearDown();
}

void ProbeTest::makeInstance(uint32_t width, uint32_t height) {
  runner_.reset();
  instance_.reset();
  std::string error;
  instance_ = host::Instance::create(*plugin_, width, height, &error);
  ASSERT_NE(instance_, nullptr) << error;
  runner_ = std::make_unique<host::FrameRunner>(*instance_);
  setUniformInput({0, 0, 0, 0});
}

void ProbeTest::setUniformInput(const Rgba& colour) {
  host::Image picture;
  picture.resize(static_cast<int>(instance_->width()), static_cast<int>(instance_->height()));
  // Bytes run R, G, B, A, so i % 4 picks the channel; values outside 0..255 would wrap in the
  // cast.
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(colour[i % 4]);
  host::UploadOptions raw;
  raw.premultiply = false;
  ASSERT_TRUE(runner_->setInput(picture, raw));
}

void ProbeTest::set(uint32_t index, float value) { ASSERT_TRUE(instance_->setParam(index, value)) << index; }

Rgba ProbeTest::frame(int x, int y) {
  EXPECT_TRUE(runner_->renderFrameNoTime(true));
  return pixel(x, y);
}

Rgba ProbeTest::pixel(int x, int y) {
  EXPECT_TRUE(runner_->readOutput(&output_));
  // No byte equals -1, so a missing output cannot match an expected colour.
  if (output_.empty()) return {-1, -1, -1, -1};
  const uint8_t* p = output_.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

host::Image randomPicture(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  host::Image picture;
  picture.resize(width, height);
  for (uint8_t& byte : picture.pixels) byte = static_cast<uint8_t>(random() & 0xFF);
  return picture;
}

}  // namespace fx::test
