// The capture of one analysis frame: the picture reduced on the GPU to the
// analysis image and the face crop.
#include "subject/subject_capture.h"

#include "subject/subject_glsl.h"

namespace fx {

bool SubjectCapture::initGL() {
  return buildSubjectProgram(program_, kSubjectDownBody, "subject-down");
}

void SubjectCapture::warmUp(const FullscreenTriangle& triangle, GLuint pictureStandIn) {
  Target scratch;
  // The pass is tiny because only the program's first use matters; if the target cannot be made,
  // the warm-up is skipped and the first capture pays for it.
  if (scratch.allocate({1, 1, GL_RGBA8})) {
    glDisable(GL_BLEND);
    glUseProgram(program_.id());
    program_.setTexture("uIn", 0, pictureStandIn);
    program_.set("uMax", 1.0f, 1.0f);
    program_.set("uRoi", 0.0f, 0.0f, 1.0f, 1.0f);
    program_.set("uStep", 1.0f, 1.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, scratch.framebuffer);
    glViewport(0, 0, 1, 1);
    triangle.draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
  }
  scratch.release();
}

void SubjectCapture::release() {
  analysis_.release();
  face_.release();
  crops_.release();
  program_.release();
}

bool SubjectCapture::draw(const Frame& frame, PixelSize analysisSize, bool face, const FaceRegion& region,
                          const FullscreenTriangle& triangle) {
  // Both targets are secured before anything is drawn or counted, so a failure leaves count_ and
  // the earlier images as they were.
  if (face && !face_.ensure({kFaceCropSize, kFaceCropSize, GL_RGBA8})) return false;
  if (!analysis_.ensure({analysisSize.width, analysisSize.height, GL_RGBA8})) return false;

  ++count_;
  glDisable(GL_BLEND);
  glUseProgram(program_.id());
  program_.setTexture("uIn", 0, frame.inputTexture);
  program_.set("uMax", frame.maxU, frame.maxV);

  // Never into the host's framebuffer: ensure() made both targets.
  glBindFramebuffer(GL_FRAMEBUFFER, analysis_.framebuffer);
  glViewport(0, 0, analysisSize.width, analysisSize.height);
  program_.set("uRoi", 0.0f, 0.0f, 1.0f, 1.0f);
  // The shader spreads its 4 taps per axis over this footprint, at -0.375 to 0.375 of it: a
  // 1920-pixel-wide picture reduced to 256 gives 7.5 pixels per output pixel and taps 1.875 apart.
  program_.set("uStep", 1.0f / static_cast<float>(analysisSize.width), 1.0f / static_cast<float>(analysisSize.height));
  triangle.draw();

  // Program, input texture and uMax carry over from the first draw; only target, viewport, region
  // and footprint change. A region 0.25 wide steps by 0.25 / 128.
  if (face) {
    constexpr float kSide = static_cast<float>(kFaceCropSize);
    glBindFramebuffer(GL_FRAMEBUFFER, face_.framebuffer);
    glViewport(0, 0, kFaceCropSize, kFaceCropSize);
    program_.set("uRoi", region.x0, region.y0, region.width, region.height);
    program_.set("uStep", region.width / kSide, region.height / kSide);
    triangle.draw();
  }
  return true;
}

bool SubjectCapture::drawCrops(const Frame& frame, const CropPlan& plan, const FullscreenTriangle& triangle) {
  if (plan.count <= 0) return true;
  // The height always fits kCropRunsPerFrame crops, so plan.count must not exceed that. Rows above
  // the last crop are not redrawn, so readers must go by plan.count.
  if (!crops_.ensure({kCropSide, kCropSide * kCropRunsPerFrame, GL_RGBA8})) return false;
  glDisable(GL_BLEND);
  glUseProgram(program_.id());
  program_.setTexture("uIn", 0, frame.inputTexture);
  program_.set("uMax", frame.maxU, frame.maxV);
  glBindFramebuffer(GL_FRAMEBUFFER, crops_.framebuffer);
  constexpr float kSide = static_cast<float>(kCropSide);
  for (std::int32_t i = 0; i < plan.count; ++i) {
    const CropRect& r = plan.jobs[i].rect;
    // The viewport confines the full-screen triangle to this crop's band, so earlier crops
    // survive: crop 1 fills rows 256 to 511.
    glViewport(0, i * kCropSide, kCropSide, kCropSide);
    program_.set("uRoi", r.x0, r.y0, r.width, r.height);
    program_.set("uStep", r.width / kSide, r.height / kSide);
    triangle.draw();
  }
  return true;
}

}  // namespace fx
