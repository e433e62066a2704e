// Drives a CCTV effect directly on a headless GL context: an input picture,
// a float output target, the parameter values and a controlled frame time,
// with read-back helpers for the output and the camera picture.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "effects/cctv/cctv.h"
#include "fx/effect_desc.h"
#include "fx/frame.h"
#include "gl/target.h"
#include "gl/texture.h"
#include "tests/effects/cctv/look_reference.h"
#include "tests/support/gl_fixture.h"

namespace fx::test {

// Index of "Mix" in the value array: right after the effect's rows.
constexpr int kMixIndex = kCctvParamCount;

struct Rgba8 {
  std::uint8_t r, g, b, a;
};

// Fills a texture with straight 8-bit RGBA rows, bottom row first.
void uploadRgba8(Texture& texture, int width, int height, const std::vector<Rgba8>& pixels);
// Fills a texture with float RGBA rows, bottom row first.
void uploadRgbaFloat(Texture& texture, int width, int height, const std::vector<Rgba>& pixels);

// Reads one pixel of a framebuffer as floats.
Rgba readPixel(GLuint framebuffer, int x, int y);
// Reads a whole framebuffer as 8-bit RGBA pixels, bottom row first.
std::vector<Rgba8> readPixels(GLuint framebuffer, int width, int height);

// A Cctv with its own input texture and a float output of the given size.
class CctvRig {
 public:
  CctvRig(int width, int height);
  ~CctvRig();

  // Sets the input picture (inputWidth x inputHeight texels, of which the
  // frame uses maxU x maxV).
  void setInput(int inputWidth, int inputHeight, const std::vector<Rgba8>& pixels,
                float maxU = 1.0f, float maxV = 1.0f);
  // A uniform input picture.
  void setInputColor(Rgba8 color);
  // Changes the output size (the output target is made anew).
  void resize(int width, int height);

  // Renders one frame at the given frame time (seconds).
  void render(double time);

  std::vector<Rgba8> camera() const;  // the newest camera picture
  CaptureSize cameraSize() const { return cctv_->captureSize(); }
  Rgba output(int x, int y) const { return readPixel(output_.framebuffer, x, y); }
  std::vector<Rgba> outputAll() const;  // bottom row first

  Cctv& effect() { return *cctv_; }
  float params[kCctvParamCount + 1];  // look rows, then "Mix"
  int width;
  int height;

 private:
  std::unique_ptr<Cctv> cctv_;
  Texture input_;
  Texture white_;
  Target output_;
  float maxU_ = 1.0f;
  float maxV_ = 1.0f;
  SubjectState subject_;
  std::int64_t frameNumber_ = 0;
};

}  // namespace fx::test
