// The refined mask: raw mask upload, the cell table and the refine, alpha and
// clear draws.
#include "subject/mask_refiner.h"

#include "subject/subject_glsl.h"

namespace fx {

namespace {

// The cell table's texels: half floats keep a picture colour or mask value
// (0..1) within 1/4096 of what the refine pass would sample itself, a
// sixteenth of an 8-bit step, at half the memory of 32-bit floats: 1.2
// against 2.4 MB for the 516 x 292 table of a wide picture's frame mask.
constexpr GLenum kCellFormat = GL_RGBA16F;

}  // namespace

MaskSource maskSource(PersonMode mode, const SubjectState& state) {
  MaskSource source = MaskSource::Network;  // "AI Person" and any unknown value
  if (mode == PersonMode::InputAlpha) source = MaskSource::Alpha;
  if (mode == PersonMode::Auto) source = state.inputHasAlpha ? MaskSource::Alpha : MaskSource::Network;
  // No result yet: nothing counts as person.
  if (source == MaskSource::Network && !state.valid) source = MaskSource::Clear;
  return source;
}

bool MaskRefiner::initGL() {
  if (!buildSubjectProgram(refineProgram_, kSubjectRefineBody, "subject-refine")) return false;
  if (!buildSubjectProgram(alphaProgram_, kSubjectAlphaBody, "subject-alpha")) return false;
  if (!buildSubjectProgram(cellsProgram_, kSubjectCellsBody, "subject-cells")) return false;
  const PixelSize wide = segmentationSize(SegmentationNetwork::Wide);
  rawMask_.allocate({wide.width, wide.height, GL_R8});
  return true;
}

void MaskRefiner::warmUp(const FullscreenTriangle& triangle, GLuint pictureStandIn) {
  Frame standIn;
  standIn.inputTexture = pictureStandIn;
  const PixelSize one{1, 1};
  // No result has been taken over yet, so no motion moves the mask: any
  // clock reading draws the same.
  const double clock = 0.0;
  draw(standIn, MaskSource::Network, 0.0f, one, triangle, clock);
  draw(standIn, MaskSource::Alpha, 0.0f, one, triangle, clock);
  // Until the first update effects get the default mask.
  refined_.release();
}

void MaskRefiner::release() {
  velocity_ = MaskVelocity{};
  refined_.release();
  cells_.release();
  rawMask_.release();
  refineProgram_.release();
  alphaProgram_.release();
  cellsProgram_.release();
}

void MaskRefiner::uploadRawMask(const std::uint8_t* bytes, std::int32_t width, std::int32_t height,
                                const MaskVelocity& velocity) {
  velocity_ = velocity;
  if (rawMask_.width != width || rawMask_.height != height || rawMask_.id == 0) {
    rawMask_.allocate({width, height, GL_R8});
  }
  rawMask_.upload(bytes);
}

// Each mask cell's picture colour and mask value, once per cell: the refine
// pass then fetches them instead of filtering 32 samples per output pixel.
// The mask is moved on here, once per cell, by the person's shift from the
// mask's capture to this frame.
bool MaskRefiner::drawCellTable(const Frame& frame, const FullscreenTriangle& triangle, double clock) {
  const int width = rawMask_.width + 4;
  const int height = rawMask_.height + 4;
  if (!cells_.ensure({width, height, kCellFormat, Filter::Nearest})) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, cells_.framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(cellsProgram_.id());
  cellsProgram_.setTexture("uMask", 0, rawMask_.id);
  cellsProgram_.setTexture("uIn", 1, frame.inputTexture);
  cellsProgram_.set("uMax", frame.maxU, frame.maxV);
  cellsProgram_.set("uMaskSize", static_cast<float>(rawMask_.width), static_cast<float>(rawMask_.height));
  const int32_t regions = maskShifts(velocity_, clock, shifts_);
  if (regions > 0) {
    cellsProgram_.setArray("uShift", shifts_, 2 * regions);
    cellsProgram_.set("uGrid", static_cast<float>(velocity_.gridColumns), static_cast<float>(velocity_.gridRows));
  } else {
    cellsProgram_.set("uGrid", 0.0f, 0.0f);
  }
  triangle.draw();
  return true;
}

void MaskRefiner::draw(const Frame& frame, MaskSource source, float edgeSoftness, PixelSize maskSize,
                       const FullscreenTriangle& triangle, double clock) {
  if (!refined_.ensure({maskSize.width, maskSize.height, GL_R8})) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
    return;
  }
  glDisable(GL_BLEND);
  // Without its cell table the network mask cannot be refined this frame.
  if (source == MaskSource::Network && !drawCellTable(frame, triangle, clock)) source = MaskSource::Clear;
  glBindFramebuffer(GL_FRAMEBUFFER, refined_.framebuffer);
  glViewport(0, 0, maskSize.width, maskSize.height);

  switch (source) {
    case MaskSource::Clear: {
      // Through the buffer, so the host's clear colour stays as it was.
      const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      glClearBufferfv(GL_COLOR, 0, none);
      break;
    }
    case MaskSource::Network:
      glUseProgram(refineProgram_.id());
      refineProgram_.setTexture("uCells", 0, cells_.texture.id);
      refineProgram_.setTexture("uIn", 1, frame.inputTexture);
      refineProgram_.set("uMax", frame.maxU, frame.maxV);
      refineProgram_.set("uMaskSize", static_cast<float>(rawMask_.width), static_cast<float>(rawMask_.height));
      refineProgram_.set("uSoft", edgeSoftness);
      triangle.draw();
      break;
    case MaskSource::Alpha:
      glUseProgram(alphaProgram_.id());
      alphaProgram_.setTexture("uIn", 0, frame.inputTexture);
      alphaProgram_.set("uMax", frame.maxU, frame.maxV);
      triangle.draw();
      break;
  }

  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

}  // namespace fx
