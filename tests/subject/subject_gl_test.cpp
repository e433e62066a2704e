// fx::Subject on real GL (llvmpipe) with its real worker: the capture gate and
// readback slots, the "Person" modes, the analysis passes against a plain C++
// model of their formulas, the take-over, GL hygiene, and the whole analysis
// end to end on the demo photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "gl/target.h"
#include "gl/texture.h"
#include "subject/subject.h"
#include "tests/subject/subject_test_peer.h"
#include "tests/subject/test_pictures.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/patience.h"

namespace fx {
namespace {

// A picture of w x h straight RGBA pixels, bottom row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;  // 0..1, straight alpha
  const float* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Picture fromRgb(const test::RgbPicture& p) {
  Picture out;
  out.width = p.width;
  out.height = p.height;
  out.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* s = &p.rgb[(static_cast<std::size_t>(p.height - 1 - y) * p.width + x) * 3];
      float* d = &out.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
      for (int k = 0; k < 3; ++k) d[k] = s[k] / 255.0f;
      d[3] = 1.0f;
    }
  }
  return out;
}

// Watches what the worker is handed and what it publishes.
class Recorder : public SubjectObserver {
 public:
  void frameHandedOver(std::uint64_t, const std::uint8_t* bytes, int width, int height, bool face,
                       const FaceRegion& region) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t size = static_cast<std::size_t>(width) * height * 4 + (face ? 128 * 128 * 4 : 0);
    frame.assign(bytes, bytes + size);
    frameWidth = width;
    frameHeight = height;
    frameFace = face;
    frameRegion = region;
    ++handedOver;
  }
  void resultPublished(std::uint64_t analysisFrame, const SubjectResult& r, const std::uint8_t* bytes, int width,
                       int height) override {
    std::lock_guard<std::mutex> lock(mutex);
    results[analysisFrame] = r;
    mask.assign(bytes, bytes + static_cast<std::size_t>(width) * height);
    maskWidth = width;
    maskHeight = height;
    result = r;
    ++published;
  }
  std::mutex mutex;
  std::vector<std::uint8_t> frame;
  int frameWidth = 0, frameHeight = 0;
  bool frameFace = false;
  FaceRegion frameRegion;
  int handedOver = 0;
  std::vector<std::uint8_t> mask;
  int maskWidth = 0, maskHeight = 0;
  SubjectResult result;
  std::map<std::uint64_t, SubjectResult> results;  // by analysis frame
  int published = 0;
};

class SubjectGlTest : public test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    const std::uint8_t one = 255;
    ASSERT_TRUE(white_.allocate({1, 1, GL_R8}, &one));
    SubjectTestPeer::resetExceptionLog();
  }
  void TearDown() override {
    subject_.deinitGL();
    white_.release();
    input_.release();
    output_.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GlTest::TearDown();
  }

  // Uploads the picture premultiplied into the lower-left corner of a
  // texture of texW x texH, so uMax < 1 as a host's larger textures give.
  void setInput(const Picture& p, int texW, int texH) {
    picture_ = p;
    std::vector<float> texels(static_cast<std::size_t>(texW) * texH * 4, 0.0f);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const float* s = p.at(x, y);
        float* d = &texels[(static_cast<std::size_t>(y) * texW + x) * 4];
        for (int k = 0; k < 3; ++k) d[k] = s[k] * s[3];
        d[3] = s[3];
      }
    }
    // Rounded to 8 bits as a host's texture would be; the model samples the
    // same bytes.
    std::vector<std::uint8_t> bytes(texels.size());
    for (std::size_t i = 0; i < texels.size(); ++i) bytes[i] = static_cast<std::uint8_t>(std::lround(texels[i] * 255.0f));
    texBytes_ = bytes;
    texW_ = texW;
    texH_ = texH;
    ASSERT_TRUE(input_.allocate({texW, texH, GL_RGBA8}, bytes.data()));
    frame_.inputTexture = input_.id;
    frame_.maxU = static_cast<float>(p.width) / texW;
    frame_.maxV = static_cast<float>(p.height) / texH;
  }
  void setOutput(int width, int height) {
    ASSERT_TRUE(output_.allocate({width, height, GL_RGBA8}));
    frame_.width = width;
    frame_.height = height;
    frame_.outputFramebuffer = output_.framebuffer;
  }

  void update(double clock, PersonMode mode = PersonMode::Auto, bool face = false, float soft = 0.25f) {
    SubjectSettings settings;
    settings.mode = mode;
    settings.wantFace = face;
    settings.edgeSoftness = soft;
    settings.clock = clock;
    settings.squareWhenWideFindsNobody = squareWhenWideFindsNobody_;
    frame_.deltaTime = clock > lastClock_ && !frozenState_ ? std::min(clock - lastClock_, 0.25) : 0.0;
    lastClock_ = clock;
    subject_.update(frame_, settings);
  }

  // Runs frames at 60 per second of clock time, giving the worker real time
  // between them, until `done` holds; false when it never did within the
  // test's patience.
  template <typename Done>
  bool runUntil(Done done, PersonMode mode = PersonMode::Auto, bool face = false) {
    for (const test::Patience patience; !patience.exhausted();) {
      clock_ += 1.0 / 60.0;
      update(clock_, mode, face);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The refined mask read back, bottom row first.
  std::vector<std::uint8_t> refined() {
    const Target& t = subject_.refinedMask();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(t.texture.width) * t.texture.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.texture.width, t.texture.height, GL_RED, GL_UNSIGNED_BYTE, r.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return r;
  }

  // GL's bilinear sampling of the input texture (clamp to edge) at texture
  // coordinate (u, v), premultiplied, 0..1.
  void sampleInput(float u, float v, float out[4]) const {
    const float fx = u * texW_ - 0.5f;
    const float fy = v * texH_ - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - x0;
    const float ay = fy - y0;
    auto texel = [&](int x, int y, int k) {
      x = std::clamp(x, 0, texW_ - 1);
      y = std::clamp(y, 0, texH_ - 1);
      return texBytes_[(static_cast<std::size_t>(y) * texW_ + x) * 4 + k] / 255.0f;
    };
    for (int k = 0; k < 4; ++k) {
      const float top = texel(x0, y0 + 1, k) * (1 - ax) + texel(x0 + 1, y0 + 1, k) * ax;
      const float bottom = texel(x0, y0, k) * (1 - ax) + texel(x0 + 1, y0, k) * ax;
      out[k] = bottom * (1 - ay) + top * ay;
    }
  }

  // The input read as the shaders read it (fxUsedUV): picture coordinates
  // clamped to the picture, then to the centres of its outermost texels.
  void sampleUsed(float x, float y, float out[4]) const {
    const float hx = 0.5f / texW_, hy = 0.5f / texH_;
    const float u = std::clamp(std::clamp(x, 0.0f, 1.0f) * frame_.maxU, hx, std::max(frame_.maxU - hx, hx));
    const float v = std::clamp(std::clamp(y, 0.0f, 1.0f) * frame_.maxV, hy, std::max(frame_.maxV - hy, hy));
    sampleInput(u, v, out);
  }

  // "subject-down" at output pixel (px, py) of a grid of w x h over region roi.
  void downModel(int px, int py, int w, int h, const float roi[4], float out[4]) const {
    const float vx = (px + 0.5f) / w, vy = (py + 0.5f) / h;
    const float p[2] = {roi[0] + vx * roi[2], roi[1] + vy * roi[3]};
    const float step[2] = {roi[2] / w, roi[3] / h};
    float sum[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        float s[4];
        sampleUsed(p[0] + (i - 1.5f) * 0.25f * step[0], p[1] + (j - 1.5f) * 0.25f * step[1], s);
        for (int k = 0; k < 4; ++k) sum[k] += s[k];
      }
    }
    const float a = sum[3] / 16.0f;
    for (int k = 0; k < 3; ++k) out[k] = a > 0.002f ? std::clamp((sum[k] / 16.0f) / a, 0.0f, 1.0f) : 0.0f;
    out[3] = a;
  }

  Recorder recorder_;  // outlives the subject's worker, which calls it
  Subject subject_;
  Texture white_;
  Texture input_;
  Target output_;
  Frame frame_;
  Picture picture_;
  std::vector<std::uint8_t> texBytes_;
  int texW_ = 0, texH_ = 0;
  double clock_ = 0.0;
  double lastClock_ = 0.0;
  bool frozenState_ = false;  // every frame interval 0: the state is never smoothed
  bool squareWhenWideFindsNobody_ = false;
};

// A picture of coloured blocks with a transparent hole in the middle.
Picture blocks(int w, int h, bool hole) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* d = &p.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      d[0] = static_cast<float>((x / 8) % 4) / 3.0f;
      d[1] = static_cast<float>((y / 8) % 4) / 3.0f;
      d[2] = static_cast<float>(((x + y) / 16) % 2);
      const bool inHole = hole && x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
      d[3] = inHole ? 0.0f : 1.0f;
    }
  }
  return p;
}

Picture demoPicture() { return fromRgb(test::loadSourcePicture("assets/demo.png")); }

// The demo photo (a square) centred in a frame of the given aspect, grey
// bars beside or above it.
Picture framed(const Picture& p, int width, int height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0.5f);
  const int ox = (width - p.width) / 2, oy = (height - p.height) / 2;
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 1.0f;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::copy(p.at(x, y), p.at(x, y) + 4, &out.rgba[(static_cast<std::size_t>(y + oy) * width + x + ox) * 4]);
    }
  }
  return out;
}

// The worker starts (and loads its networks) with the GL initialisation, and
// the warm-up draws that compile the programs leave the caller's bindings and
// viewport as they were, capture nothing and make no mask yet.
TEST_F(SubjectGlTest, InitialisationStartsTheWorkerAndKeepsTheCallersBindings) {
  Target drawn, read;
  ASSERT_TRUE(drawn.allocate({4, 4, GL_RGBA8}));
  ASSERT_TRUE(read.allocate({4, 4, GL_RGBA8}));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn.framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read.framebuffer);
  glViewport(3, 4, 5, 6);
  ASSERT_TRUE(subject_.initGL(white_.id));
  EXPECT_TRUE(SubjectTestPeer(subject_).workerRunning());
  GLint drawBinding = 0, readBinding = 0, viewport[4] = {}, program = -1, texture0 = -1, texture1 = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture1);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0);
  EXPECT_EQ(static_cast<GLuint>(drawBinding), drawn.framebuffer);
  EXPECT_EQ(static_cast<GLuint>(readBinding), read.framebuffer);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 5, 6}));
  EXPECT_EQ(program, 0);
  EXPECT_EQ(texture0, 0);
  EXPECT_EQ(texture1, 0);
  EXPECT_EQ(SubjectTestPeer(subject_).captures(), 0u);
  EXPECT_EQ(subject_.maskTexture(), white_.id);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  drawn.release();
  read.release();
}

TEST_F(SubjectGlTest, CapturesAtMost30TimesPerSecondOfClockAndOnlyIntoFreeSlots) {
  setInput(blocks(64, 36, false), 128, 64);
  setOutput(64, 36);
  ASSERT_TRUE(subject_.initGL(white_.id));
  SubjectTestPeer(subject_).holdReadbacks(true);  // the worker takes nothing: only the gate decides
  struct Step {
    double clock;
    std::uint64_t captures;
  } steps[] = {
      {10.0, 1},                // the first update captures
      {10.02, 1},               // within 1/30 s
      {10.034, 2},              // over 1/30 s later
      {10.05, 2},               // within 1/30 s of the last
      {5.0, 3},                 // the clock went backwards: at once
      {6.0, 3},                 // every slot is in flight
  };
  for (const Step& s : steps) {
    update(s.clock);
    EXPECT_EQ(SubjectTestPeer(subject_).captures(), s.captures) << "at clock " << s.clock;
  }
}

TEST_F(SubjectGlTest, ModesWithoutNetworkCaptureNothing) {
  setInput(blocks(64, 36, true), 128, 64);
  setOutput(64, 36);
  ASSERT_TRUE(subject_.initGL(white_.id));
  for (int i = 0; i < 5; ++i) update(1.0 + i * 0.1, PersonMode::InputAlpha);
  for (int i = 0; i < 5; ++i) update(2.0 + i * 0.1, PersonMode::WholeFrame);
  EXPECT_EQ(SubjectTestPeer(subject_).captures(), 0u);
}

TEST_F(SubjectGlTest, WholeFrameReleasesTheMaskAndDrawsNothing) {
  setInput(blocks(64, 36, false), 128, 64);
  setOutput(64, 36);
  ASSERT_TRUE(subject_.initGL(white_.id));
  update(1.0, PersonMode::AiPerson);
  EXPECT_NE(subject_.maskTexture(), white_.id);
  const GLuint refinedTexture = subject_.maskTexture();

  Target elsewhere;
  ASSERT_TRUE(elsewhere.allocate({4, 4, GL_RGBA8}));
  glBindFramebuffer(GL_FRAMEBUFFER, elsewhere.framebuffer);
  update(1.1, PersonMode::WholeFrame);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), elsewhere.framebuffer);  // nothing bound, nothing drawn
  EXPECT_EQ(subject_.maskTexture(), white_.id);
  EXPECT_FALSE(glIsTexture(refinedTexture));
  EXPECT_FALSE(subject_.state().hasPerson);
  elsewhere.release();
}

TEST_F(SubjectGlTest, BeforeAResultTheNetworkMaskIsEmpty) {
  setInput(blocks(64, 36, false), 128, 64);
  setOutput(96, 54);
  ASSERT_TRUE(subject_.initGL(white_.id));
  SubjectTestPeer(subject_).holdReadbacks(true);
  for (PersonMode mode : {PersonMode::Auto, PersonMode::AiPerson, static_cast<PersonMode>(7)}) {
    update(clock_ += 0.1, mode);
    const std::vector<std::uint8_t> mask = refined();
    ASSERT_EQ(mask.size(), 96u * 54u);
    EXPECT_EQ(*std::max_element(mask.begin(), mask.end()), 0) << static_cast<int>(mode);
  }
}

TEST_F(SubjectGlTest, InputAlphaIsTheMaskFromTheFirstUpdate) {
  const Picture p = blocks(64, 36, true);
  setInput(p, 128, 64);
  setOutput(64, 36);  // the mask has the picture's own size: every pixel lands on one texel
  ASSERT_TRUE(subject_.initGL(white_.id));
  update(1.0, PersonMode::InputAlpha);
  const std::vector<std::uint8_t> mask = refined();
  ASSERT_EQ(mask.size(), 64u * 36u);
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) {
      EXPECT_EQ(mask[static_cast<std::size_t>(y) * 64 + x], p.at(x, y)[3] > 0.5f ? 255 : 0) << x << "," << y;
    }
  }
}

// After every update the host's framebuffer is bound again, blending is off
// and no GL error is pending; deinitGL leaves no GL object of the subject
// alive and stops the worker.
TEST_F(SubjectGlTest, UpdatesLeaveCleanStateAndDeinitLeavesNothing) {
  setInput(blocks(64, 36, false), 128, 64);
  setOutput(64, 36);
  ASSERT_TRUE(subject_.initGL(white_.id));
  for (PersonMode mode : {PersonMode::Auto, PersonMode::AiPerson, PersonMode::InputAlpha}) {
    for (int i = 0; i < 6; ++i) {
      glEnable(GL_BLEND);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      update(clock_ += 0.02, mode, true);
      GLint bound = -1;
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
      EXPECT_EQ(static_cast<GLuint>(bound), output_.framebuffer);
      EXPECT_FALSE(glIsEnabled(GL_BLEND));
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
  EXPECT_TRUE(SubjectTestPeer(subject_).workerRunning());
  const SubjectTestPeer::GlNames names = SubjectTestPeer(subject_).glNames();
  EXPECT_EQ(names.programs.size(), 4u);
  EXPECT_EQ(names.buffers.size(), 3u);
  subject_.deinitGL();
  EXPECT_FALSE(SubjectTestPeer(subject_).workerRunning());
  for (GLuint n : names.programs) EXPECT_FALSE(glIsProgram(n));
  for (GLuint n : names.textures) EXPECT_FALSE(glIsTexture(n));
  for (GLuint n : names.framebuffers) EXPECT_FALSE(glIsFramebuffer(n));
  for (GLuint n : names.buffers) EXPECT_FALSE(glIsBuffer(n));
  for (GLuint n : names.vertexArrays) EXPECT_FALSE(glIsVertexArray(n));
  const SubjectTestPeer::GlNames after = SubjectTestPeer(subject_).glNames();
  EXPECT_TRUE(after.programs.empty() && after.textures.empty() && after.framebuffers.empty() &&
              after.buffers.empty() && after.vertexArrays.empty());
  EXPECT_EQ(subject_.maskTexture(), 0u);
}

// The analysis image handed to the worker is "subject-down" over the whole
// picture (premultiplied input, uMax < 1, edge taps clamped), and a face crop
// of a region reaching beyond the picture repeats the edge.
TEST_F(SubjectGlTest, AnalysisImageAndFaceCropFollowTheDownsampleFormula) {
  const Picture p = framed(demoPicture(), 455, 256);
  setInput(p, 512, 512);
  setOutput(1920, 1080);
  Recorder& recorder = recorder_;
  subject_.setObserver(&recorder);
  ASSERT_TRUE(subject_.initGL(white_.id));
  ASSERT_TRUE(runUntil([&] { return subject_.state().valid && subject_.state().hasPerson; }, PersonMode::Auto, true));

  // Now the state holds a person: the next capture carries a crop, here of a
  // region past the picture's top-left corner.
  const FaceRegion region{-0.05f, 0.8f, 0.3f, 0.4f};
  int seen = 0;
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    seen = recorder.handedOver;
  }
  // Hand-overs continue; set the region right before each capture until one
  // with this region arrives.
  ASSERT_TRUE(runUntil(
      [&] {
        SubjectTestPeer(subject_).setFaceRegion(region);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.handedOver > seen && recorder.frameFace && recorder.frameRegion.x0 == region.x0;
      },
      PersonMode::Auto, true));

  std::lock_guard<std::mutex> lock(recorder.mutex);
  ASSERT_EQ(recorder.frameWidth, 256);
  ASSERT_EQ(recorder.frameHeight, 144);
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const int pixels[][2] = {{0, 0}, {255, 143}, {128, 72}, {60, 100}, {200, 20}, {101, 7}};
  for (const auto& px : pixels) {
    float model[4];
    downModel(px[0], px[1], 256, 144, whole, model);
    const std::uint8_t* got = &recorder.frame[(static_cast<std::size_t>(px[1]) * 256 + px[0]) * 4];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k] / 255.0f, model[k], 2.5f / 255) << px[0] << "," << px[1] << " " << k;
  }
  const float roi[4] = {region.x0, region.y0, region.width, region.height};
  const std::uint8_t* crop = &recorder.frame[256 * 144 * 4];
  const int cropPixels[][2] = {{0, 127}, {3, 120}, {64, 64}, {127, 0}, {20, 100}};
  for (const auto& px : cropPixels) {
    float model[4];
    downModel(px[0], px[1], 128, 128, roi, model);
    const std::uint8_t* got = &crop[(static_cast<std::size_t>(px[1]) * 128 + px[0]) * 4];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k] / 255.0f, model[k], 2.5f / 255) << "crop " << px[0] << "," << px[1];
  }
}

// A crop of the people search, captured from a full-resolution input, shows
// that region of the picture: every pixel is "subject-down" over the crop's
// region, and a picture whose colour says where it is gives each crop pixel
// the colour of its place in the picture. Crops reaching past the picture's
// edge repeat the edge.
TEST_F(SubjectGlTest, CropsCapturedFromTheFullResolutionInputShowTheirRegion) {
  Picture p;
  p.width = 1920;
  p.height = 1080;
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      float* d = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
      d[0] = (x + 0.5f) / p.width;   // red: across
      d[1] = (y + 0.5f) / p.height;  // green: up
      d[2] = ((x / 8 + y / 8) % 2) ? 0.8f : 0.2f;  // a fine checker: detail the crop must keep
      d[3] = 1.0f;
    }
  }
  setInput(p, 2048, 1080);
  setOutput(1920, 1080);
  SubjectCapture capture;
  ASSERT_TRUE(capture.initGL());
  FullscreenTriangle triangle;
  ASSERT_TRUE(triangle.create());
  const CropRect rects[] = {
      {0.6f, 0.2f, 0.1f, 0.1778f},      // a small zoom crop
      {0.0f, 0.0f, 0.3f, 0.5333f},      // a search tile
      {-0.05f, 0.9f, 0.1f, 0.1778f},    // past the top-left corner
  };
  const int pixels[][2] = {{0, 0}, {255, 255}, {128, 128}, {17, 200}, {230, 41}, {99, 3}};
  // As many plans as the crops need, each as full as a plan gets.
  for (int first = 0; first < static_cast<int>(std::size(rects)); first += kCropRunsPerFrame) {
    CropPlan plan;
    plan.count = std::min(kCropRunsPerFrame, static_cast<std::int32_t>(std::size(rects)) - first);
    for (int c = 0; c < plan.count; ++c) plan.jobs[c].rect = rects[first + c];
    ASSERT_TRUE(capture.drawCrops(frame_, plan, triangle));
    std::vector<std::uint8_t> crops(static_cast<std::size_t>(kCropSide) * kCropSide * plan.count * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, capture.cropsFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kCropSide, kCropSide * plan.count, GL_RGBA, GL_UNSIGNED_BYTE, crops.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    for (int c = 0; c < plan.count; ++c) {
      const CropRect& r = plan.jobs[c].rect;
      const float roi[4] = {r.x0, r.y0, r.width, r.height};
      const std::uint8_t* crop = &crops[static_cast<std::size_t>(c) * kCropSide * kCropSide * 4];
      for (const auto& px : pixels) {
        const std::uint8_t* got = &crop[(static_cast<std::size_t>(px[1]) * kCropSide + px[0]) * 4];
        float model[4];
        downModel(px[0], px[1], kCropSide, kCropSide, roi, model);
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(got[k] / 255.0f, model[k], 2.5f / 255) << "crop " << first + c << " at " << px[0] << "," << px[1];
        }
        // Where in the picture the crop pixel lies, clamped to the picture.
        const PicturePoint at = cropToPicture(r, {(px[0] + 0.5f) / kCropSide, (px[1] + 0.5f) / kCropSide});
        EXPECT_NEAR(got[0] / 255.0f, std::clamp(at.x, 0.5f / p.width, 1.0f - 0.5f / p.width), 1.5f / 255);
        EXPECT_NEAR(got[1] / 255.0f, std::clamp(at.y, 0.5f / p.height, 1.0f - 0.5f / p.height), 1.5f / 255);
      }
    }
  }
  capture.release();
  triangle.destroy();
}

// The refined mask is "subject-refine" of the worker's mask, guided by the
// live picture, at chosen pixels (edge, inside, outside), computed here in
// 32-bit floats from the picture itself: the cell table the pass reads keeps
// what it needs of the picture precisely enough, also at a harder edge
// ("Edge Soft" 0.3), which magnifies an error of the table about 4.5 times.
TEST_F(SubjectGlTest, RefinedMaskFollowsTheRefineFormula) {
  const Picture p = framed(demoPicture(), 455, 256);
  setInput(p, 512, 512);
  setOutput(640, 360);  // mask 640x360
  Recorder& recorder = recorder_;
  subject_.setObserver(&recorder);
  ASSERT_TRUE(subject_.initGL(white_.id));
  ASSERT_TRUE(runUntil([&] { return subject_.state().valid; }, PersonMode::AiPerson));
  // Freeze: no new result may replace the mask while the model is compared.
  SubjectTestPeer(subject_).holdReadbacks(true);
  ASSERT_TRUE(runUntil([&] { return !SubjectTestPeer(subject_).workerBusy(); }, PersonMode::AiPerson));
  update(clock_ += 1.0 / 60.0, PersonMode::AiPerson);  // takes over anything just published

  std::vector<std::uint8_t> raw;
  int rw = 0, rh = 0;
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    raw = recorder.mask;
    rw = recorder.maskWidth;
    rh = recorder.maskHeight;
  }
  ASSERT_EQ(raw.size(), static_cast<std::size_t>(rw) * rh);
  auto maskAt = [&](int x, int y) {
    x = std::clamp(x, 0, rw - 1);
    y = std::clamp(y, 0, rh - 1);
    return raw[static_cast<std::size_t>(y) * rw + x] / 255.0f;
  };
  auto model = [&](int px, int py, float soft) {
    const float u = (px + 0.5f) / 640, v = (py + 0.5f) / 360;
    float g[4];
    sampleUsed(u, v, g);
    const float mx = u * rw - 0.5f, my = v * rh - 0.5f;
    const float bx = std::floor(mx), by = std::floor(my);
    float acc = 0, wsum = 0;
    for (int j = -1; j <= 2; ++j) {
      for (int i = -1; i <= 2; ++i) {
        const float cx = bx + i, cy = by + j;
        const float m = maskAt(static_cast<int>(cx), static_cast<int>(cy));
        float gc[4];
        sampleUsed((cx + 0.5f) / rw, (cy + 0.5f) / rh, gc);
        const float dx = cx - mx, dy = cy - my;
        const float ws = std::exp(-(dx * dx + dy * dy) * 0.78f);
        const float dr = g[0] - gc[0], dgg = g[1] - gc[1], db = g[2] - gc[2];
        const float wr = std::exp(-(dr * dr + dgg * dgg + db * db) * 40.0f);
        const float w = ws * (wr + 0.02f);
        acc += m * w;
        wsum += w;
      }
    }
    const float m = acc / std::max(wsum, 1e-5f);
    const float s = 0.03f + 0.45f * soft;
    const float t = std::clamp((m - (0.5f - s)) / (2 * s), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
  };
  for (const float soft : {0.6f, 0.3f}) {
    SCOPED_TRACE(soft);
    update(clock_ += 1.0 / 60.0, PersonMode::AiPerson, false, soft);
    const std::vector<std::uint8_t> got = refined();
    // Every 23rd pixel of every 17th row: edges, inside and outside.
    int compared = 0, partial = 0;
    for (int y = 0; y < 360; y += 17) {
      for (int x = 0; x < 640; x += 23) {
        const float expected = model(x, y, soft);
        const float value = got[static_cast<std::size_t>(y) * 640 + x] / 255.0f;
        EXPECT_NEAR(value, expected, 3.0f / 255) << x << "," << y;
        ++compared;
        if (expected > 0.05f && expected < 0.95f) ++partial;
      }
    }
    EXPECT_GT(partial, 3) << "the comparison must include pixels on the soft edge";
    EXPECT_GT(compared, 400);
  }
}

// With frame intervals of 0 nothing is smoothed, so the state shows exactly
// what the take-over wrote: the first result whole, also the first one after
// a re-initialisation, though the person has moved meanwhile.
TEST_F(SubjectGlTest, FirstResultIsCopiedWholeAlsoAfterReinitialisation) {
  const Picture demo = demoPicture();
  Recorder& recorder = recorder_;
  subject_.setObserver(&recorder);
  setOutput(640, 360);
  frozenState_ = true;
  float firstBox[4] = {};
  for (int round = 0; round < 2; ++round) {
    // Round 1: the photo centred; round 2: at the left edge of the frame.
    Picture p = framed(demo, 455, 256);
    if (round == 1) {
      p = framed(demo, 256, 256);
      Picture wide = framed(p, 455, 256);
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 455; ++x) {
          const float* src = x < 256 ? p.at(x, y) : p.at(255, y);
          std::copy(src, src + 4, &wide.rgba[(static_cast<std::size_t>(y) * 455 + x) * 4]);
        }
      }
      p = wide;
    }
    setInput(p, 512, 512);
    ASSERT_TRUE(subject_.initGL(white_.id));
    SubjectTestPeer(subject_).holdReadbacks(false);
    const std::uint64_t before = subject_.lastTakeOver().count;
    ASSERT_TRUE(runUntil([&] { return subject_.lastTakeOver().count > before && subject_.state().hasPerson; }));
    SubjectResult taken;
    {
      std::lock_guard<std::mutex> lock(recorder.mutex);
      taken = recorder.results.at(subject_.lastTakeOver().analysisFrame);
    }
    const SubjectState& s = subject_.state();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.box[i], taken.box[i]) << "round " << round;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.head[i], taken.head[i]) << "round " << round;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.frameLum[i], taken.frameLum[i]) << "round " << round;
    if (round == 0) std::copy(s.box, s.box + 4, firstBox);
    if (round == 1) {
      EXPECT_GT(std::fabs(s.box[0] - firstBox[0]), 0.05f) << "the person must have moved";
    }
    // Nothing of this round may be left for the next one to take over.
    SubjectTestPeer(subject_).holdReadbacks(true);
    ASSERT_TRUE(runUntil([&] { return !SubjectTestPeer(subject_).workerBusy(); }));
    update(clock_ += 1.0 / 60.0);
    subject_.deinitGL();
    EXPECT_FALSE(subject_.state().valid);
  }
}

struct EndToEndCase {
  const char* label;
  int width, height;                // output
  int pictureWidth, pictureHeight;  // the photo framed with grey bars; its own size: stretched over the output
  bool face;                        // the face must be found
};

class SubjectEndToEnd : public SubjectGlTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(SubjectEndToEnd, FindsThePersonMasksItAndFindsTheFace) {
  const EndToEndCase c = GetParam();
  const Picture p = framed(demoPicture(), c.pictureWidth, c.pictureHeight);
  setInput(p, 1024, 1024);
  setOutput(c.width, c.height);
  ASSERT_TRUE(subject_.initGL(white_.id));
  ASSERT_TRUE(runUntil(
      [&] { return subject_.state().valid && subject_.state().hasPerson && (subject_.state().hasFace || !c.face); },
      PersonMode::Auto, true))
      << "no person and face within the test's patience: valid " << subject_.state().valid << " person "
      << subject_.state().hasPerson << " face " << subject_.state().hasFace << " box " << subject_.state().box[0] << ","
      << subject_.state().box[1] << "," << subject_.state().box[2] << "," << subject_.state().box[3] << " head "
      << subject_.state().head[0] << "," << subject_.state().head[1] << "," << subject_.state().head[2];
  const SubjectState& s = subject_.state();
  if (c.face) {
    EXPECT_GE(s.face[0], s.box[0]);
    EXPECT_GE(s.face[1], s.box[1]);
    EXPECT_LE(s.face[2], s.box[2]);
    EXPECT_LE(s.face[3], s.box[3]);
  }

  const std::vector<std::uint8_t> mask = refined();
  const Target& t = subject_.refinedMask();
  const int mw = t.texture.width, mh = t.texture.height;
  auto at = [&](float u, float v) {
    const int x = std::clamp(static_cast<int>(u * mw), 0, mw - 1);
    const int y = std::clamp(static_cast<int>(v * mh), 0, mh - 1);
    return mask[static_cast<std::size_t>(y) * mw + x] / 255.0f;
  };
  // The middle of the box (the torso) and the face when found are person;
  // the frame's corners are not.
  EXPECT_GT(at((s.box[0] + s.box[2]) / 2, (s.box[1] + s.box[3]) / 2), 0.5f);
  if (c.face) {
    EXPECT_GT(at((s.face[0] + s.face[2]) / 2, (s.face[1] + s.face[3]) / 2), 0.5f);
  }
  // (Stretched over the frame, the photo's own lower corners show the person's
  // arm and helmet.)
  const bool framedByBars = c.pictureWidth != c.pictureHeight;
  for (const auto& corner : {std::pair{0.02f, 0.02f}, {0.98f, 0.02f}, {0.02f, 0.98f}, {0.98f, 0.98f}}) {
    if (!framedByBars && corner.second < 0.5f) continue;
    EXPECT_LT(at(corner.first, corner.second), 0.1f) << corner.first << "," << corner.second;
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, SubjectEndToEnd,
                         // Pillarboxed in 16:9 the wide network counts the flagpole at the
                         // photo's left edge as person, which pulls the head estimate up and
                         // left so the face crop misses the face: there only the person counts.
                         ::testing::Values(EndToEndCase{"Landscape1080pPillarbox", 1920, 1080, 455, 256, false},
                                           EndToEndCase{"Landscape1080pStretched", 1920, 1080, 256, 256, true},
                                           EndToEndCase{"Portrait1080pLetterbox", 1080, 1920, 256, 455, true}),
                         [](const ::testing::TestParamInfo<EndToEndCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(SubjectGlTest, AutoSwitchesToTheInputAlphaWhenThePictureHasAlpha) {
  const Picture p = blocks(64, 36, true);
  setInput(p, 128, 64);
  setOutput(64, 36);
  ASSERT_TRUE(subject_.initGL(white_.id));
  ASSERT_TRUE(runUntil([&] { return subject_.state().valid && subject_.state().inputHasAlpha; }));
  update(clock_ += 1.0 / 60.0);
  const std::vector<std::uint8_t> mask = refined();
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 64; ++x) {
      EXPECT_EQ(mask[static_cast<std::size_t>(y) * 64 + x], p.at(x, y)[3] > 0.5f ? 255 : 0) << x << "," << y;
    }
  }
}

// The photo placed at (ox, oy) in a grey frame of w x h.
Picture placed(const Picture& p, int w, int h, int ox, int oy) {
  Picture out;
  out.width = w;
  out.height = h;
  out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0.5f);
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 1.0f;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int tx = x + ox, ty = y + oy;
      if (tx < 0 || tx >= w || ty < 0 || ty >= h) continue;
      std::copy(p.at(x, y), p.at(x, y) + 4, &out.rgba[(static_cast<std::size_t>(ty) * w + tx) * 4]);
    }
  }
  return out;
}

// Mean column of the mask's person pixels (>= 128), in mask pixels.
double personCentreX(const std::vector<std::uint8_t>& mask, int width) {
  double sum = 0.0, count = 0.0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] < 128) continue;
    sum += static_cast<double>(i % static_cast<std::size_t>(width));
    count += 1.0;
  }
  return count > 0.0 ? sum / count : -1.0;
}

// A person moving right by a known step per captured frame: the mask drawn a
// while after its frame's capture stands where the person is at the time
// drawn, not where it was at the capture, and the same mask drawn at its
// capture time stands where the picture was.
TEST_F(SubjectGlTest, MaskDrawnLaterMovesOnWithTheMovingPicture) {
  constexpr int kW = 640, kH = 360;
  constexpr int kStep = 6;  // output pixels per captured frame
  // A little over the capture interval, so that every step captures however
  // the clock's sums round.
  constexpr double kInterval = 0.035;
  const Picture photo = demoPicture();
  ASSERT_GT(photo.width, 0);
  setOutput(kW, kH);
  ASSERT_TRUE(subject_.initGL(white_.id));
  SubjectTestPeer peer(subject_);
  int k = 0;
  auto showStep = [&](int step) {
    setInput(placed(photo, kW, kH, 60 + kStep * step, (kH - photo.height) / 2), 1024, 512);
  };
  // One capture per step, each taken over before the next: the worker sees
  // every step and measures the motion between consecutive ones.
  for (; k < 10; ++k) {
    showStep(k);
    const std::uint64_t before = subject_.lastTakeOver().count;
    const double clock = 1.0 + k * kInterval;
    bool taken = false;
    for (const test::Patience patience; !taken && !patience.exhausted();) {
      update(clock);
      taken = subject_.lastTakeOver().count > before;
      if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(taken) << "step " << k;
  }
  const int last = k - 1;
  const double captured = 1.0 + last * kInterval;
  const PublishedResult published = peer.published();
  ASSERT_TRUE(published.result.hasPerson);
  ASSERT_TRUE(published.velocity.valid);
  EXPECT_DOUBLE_EQ(published.velocity.captureTime, captured);

  // No further frame reaches the worker: what follows draws this one mask.
  peer.holdReadbacks(true);
  update(captured);
  const std::vector<std::uint8_t> atCapture = refined();
  const int mw = subject_.refinedMask().texture.width;
  // Two intervals later the picture has moved on by two steps.
  showStep(last + 2);
  update(captured + 2 * kInterval);
  const std::vector<std::uint8_t> later = refined();
  const double x0 = personCentreX(atCapture, mw);
  const double x2 = personCentreX(later, mw);
  ASSERT_GT(x0, 0.0);
  const double step = kStep * static_cast<double>(mw) / kW;  // in mask pixels
  EXPECT_NEAR(x2 - x0, 2.0 * step, 0.35 * 2.0 * step) << "at capture " << x0 << ", two intervals later " << x2;
}

// A 16:9 room with two people standing (the fixture): the wide network finds
// nobody there; an effect that asks for the square network's second look
// gets the person, end to end through the capture, the worker and the
// take-over; one that does not ask gets what the wide network says.
TEST_F(SubjectGlTest, WideSceneTheWideNetworkMissesIsFoundWithTheSquareNetwork) {
  const test::RgbPicture room = test::loadSourcePicture("tests/data/room-two.png");
  ASSERT_FALSE(room.rgb.empty()) << "tests/data/room-two.png";
  struct Case {
    bool squareWhenWideFindsNobody;
    bool person;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    squareWhenWideFindsNobody_ = c.squareWhenWideFindsNobody;
    setInput(fromRgb(room), 512, 256);
    setOutput(room.width * 5, room.height * 5);
    ASSERT_TRUE(subject_.initGL(white_.id));
    // A few results, so the blended mask has settled.
    const std::uint64_t before = subject_.lastTakeOver().count;
    ASSERT_TRUE(runUntil([&] { return subject_.lastTakeOver().count >= before + 4; }));
    EXPECT_EQ(subject_.lastTakeOver().height, 144) << "the wide analysis size";
    EXPECT_EQ(subject_.state().hasPerson, c.person) << "second look " << c.squareWhenWideFindsNobody;
    if (c.person) {
      // The person standing on the left, seen whole.
      const SubjectState& s = subject_.state();
      EXPECT_LT(s.box[0], 0.1f);
      EXPECT_GT(s.box[3] - s.box[1], 0.6f);
      const std::vector<std::uint8_t> mask = refined();
      const int mw = subject_.refinedMask().texture.width;
      const int mh = subject_.refinedMask().texture.height;
      const int x = static_cast<int>((s.box[0] + s.box[2]) / 2 * mw);
      const int y = static_cast<int>((s.box[1] + s.box[3]) / 2 * mh);
      EXPECT_GT(mask[static_cast<std::size_t>(y) * mw + x], 128);
    }
    subject_.deinitGL();
  }
}

}  // namespace
}  // namespace fx
