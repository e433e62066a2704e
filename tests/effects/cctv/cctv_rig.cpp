/*
 * Uploads test pictures to textures, reads framebuffers back, and runs one Cctv effect through
 * hand-built frames. The constructor sets default parameters and creates the GL objects, so a
 * context must be current from then until the destructor. A test sets an input, calls render with
 * a time of its choice, then reads the float output or the effect's own camera picture; the effect
 * and frame counter persist between renders.
 */
#include "tests/effects/cctv/cctv_rig.h"

#include <string>

#include "gl/gl.h"
#include "gl/gl_state.h"

namespace fx::test {

void uploadRgba8(Texture& texture, int width, int height, const std::vector<Rgba8>& pixels) {
  // Stops before allocate could read past the end of a short vector; the ASSERT leaves only this
  // function, so the caller carries on.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
  ASSERT_TRUE(texture.allocate({width, height, GL_RGBA8}, pixels.data()));
}

void uploadRgbaFloat(Texture& texture, int width, int height, const std::vector<Rgba>& pixels) {
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
  ASSERT_TRUE(texture.allocate({width, height, GL_RGBA32F, Filter::Nearest}, pixels.data(), GL_RGBA, GL_FLOAT));
}

Rgba readPixel(GLuint framebuffer, int x, int y) {
  Rgba pixel{};
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, &pixel);
  return pixel;
}

std::vector<Rgba8> readPixels(GLuint framebuffer, int width, int height) {
  std::vector<Rgba8> pixels(static_cast<size_t>(width) * height);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

CctvRig::CctvRig(int w, int h) : width(w), height(h), cctv_(new Cctv(kCctvEffect)) {
  for (int i = 0; i < kCctvParamCount; ++i) params[i] = kCctvParams[i].defaultValue;
  params[kMixIndex] = 1.0f;
  // One full-value texel samples as 1.0 at every coordinate, whatever the output size.
  const std::uint8_t one = 255;
  EXPECT_TRUE(white_.allocate({1, 1, GL_R8}, &one));
  EXPECT_TRUE(output_.allocate({width, height, GL_RGBA32F, Filter::Nearest}));
  EXPECT_TRUE(cctv_->initGL());
  resetGlState();
}

CctvRig::~CctvRig() {
  cctv_->deinitGL();
  input_.release();
  white_.release();
  output_.release();
}

void CctvRig::setInput(int inputWidth, int inputHeight, const std::vector<Rgba8>& pixels,
                       float maxU, float maxV) {
  uploadRgba8(input_, inputWidth, inputHeight, pixels);
  maxU_ = maxU;
  maxV_ = maxV;
}

void CctvRig::setInputColor(Rgba8 color) {
  // 16 texels match the 4 x 4 size that uploadRgba8 checks.
  setInput(4, 4, std::vector<Rgba8>(16, color));
}

void CctvRig::resize(int w, int h) {
  width = w;
  height = h;
  EXPECT_TRUE(output_.allocate({width, height, GL_RGBA32F, Filter::Nearest}));
}

void CctvRig::render(double time) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.time = time;
  // Stays fixed even when time jumps: renders at 4.0 and 4.1 both report 1/60 s, while frameNumber
  // goes up by one per call.
  frame.deltaTime = 1.0 / 60.0;
  frame.frameNumber = frameNumber_++;
  frame.inputTexture = input_.id;
  frame.maxU = maxU_;
  frame.maxV = maxV_;
  frame.maskTexture = white_.id;
  frame.subject = &subject_;
  frame.outputFramebuffer = output_.framebuffer;
  frame.params = params;
  frame.mix = params[kMixIndex];
  // As the host driver does around an effect frame.
  glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
  glViewport(0, 0, width, height);
  cctv_->render(frame);
  resetGlState();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

std::vector<Rgba> CctvRig::outputAll() const {
  std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
  glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  return pixels;
}

std::vector<Rgba8> CctvRig::camera() const {
  const Target& target = cctv_->cameraTarget();
  // Sized by the camera target, which can be smaller than the output, such as 132 x 74 for 320 x
  // 180.
  return readPixels(target.framebuffer, target.texture.width, target.texture.height);
}

}  // namespace fx::test
