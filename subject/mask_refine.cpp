// The second half of an update: the worker's newest result is taken over
// (its mask uploaded, the state told), and the refined mask is drawn at output
// resolution from the network mask, guided by the live picture, or from the
// input's own alpha, as "Person" chooses. The refined mask is redrawn every
// update because it follows the live picture between analysed frames.
#include "subject/smoothing.h"
#include "subject/subject.h"

namespace fx {

namespace {

enum class MaskSource { Clear, Network, Alpha };

MaskSource maskSource(PersonMode mode, const SubjectState& state) {
  MaskSource source = MaskSource::Network;  // "AI Person" and any unknown value
  if (mode == PersonMode::InputAlpha) source = MaskSource::Alpha;
  if (mode == PersonMode::Auto) source = state.inputHasAlpha ? MaskSource::Alpha : MaskSource::Network;
  // No result yet: nothing counts as person.
  if (source == MaskSource::Network && !state.valid) source = MaskSource::Clear;
  return source;
}

}  // namespace

void Subject::takeOverResult(double time) {
  SubjectResult result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resultSequence_ == uploadedSequence_ || maskBytes_.empty()) return;
    uploadedSequence_ = resultSequence_;
    if (rawMask_.width != maskWidth_ || rawMask_.height != maskHeight_ || rawMask_.id == 0) {
      rawMask_.allocate(maskWidth_, maskHeight_, GL_R8, true, false);
    }
    rawMask_.upload(maskBytes_.data());
    result = published_;
    takeOver_.count = uploadedSequence_;
    takeOver_.analysisFrame = publishedFrame_;
    takeOver_.width = maskWidth_;
    takeOver_.height = maskHeight_;
  }
  takeOver(state_, result, time);
  target_ = result;
}

// Each mask cell's picture colour and mask value, once per cell: the refine
// pass then fetches them instead of filtering 32 samples per output pixel.
bool Subject::drawCellTable(const Frame& frame) {
  const int width = rawMask_.width + 4;
  const int height = rawMask_.height + 4;
  if (!cellsTarget_.ensure(width, height, GL_RGBA32F, false, false)) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, cellsTarget_.framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(cellsProgram_.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, rawMask_.id);
  cellsProgram_.set("uMask", 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
  cellsProgram_.set("uIn", 1);
  cellsProgram_.set("uMax", frame.maxU, frame.maxV);
  cellsProgram_.set("uMaskSize", static_cast<float>(rawMask_.width), static_cast<float>(rawMask_.height));
  triangle_.draw();
  return true;
}

void Subject::drawRefinedMask(const Frame& frame, const SubjectSettings& settings, int maskWidth, int maskHeight) {
  MaskSource source = maskSource(settings.mode, state_);
  if (!maskTarget_.ensure(maskWidth, maskHeight, GL_R8, true, false)) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
    return;
  }
  glDisable(GL_BLEND);
  // Without its cell table the network mask cannot be refined this frame.
  if (source == MaskSource::Network && !drawCellTable(frame)) source = MaskSource::Clear;
  glBindFramebuffer(GL_FRAMEBUFFER, maskTarget_.framebuffer);
  glViewport(0, 0, maskWidth, maskHeight);

  switch (source) {
    case MaskSource::Clear: {
      // Through the buffer, so the host's clear colour stays as it was.
      const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      glClearBufferfv(GL_COLOR, 0, none);
      break;
    }
    case MaskSource::Network:
      glUseProgram(refineProgram_.id());
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, cellsTarget_.texture.id);
      refineProgram_.set("uCells", 0);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
      refineProgram_.set("uIn", 1);
      refineProgram_.set("uMax", frame.maxU, frame.maxV);
      refineProgram_.set("uMaskSize", static_cast<float>(rawMask_.width), static_cast<float>(rawMask_.height));
      refineProgram_.set("uSoft", settings.edgeSoftness);
      triangle_.draw();
      break;
    case MaskSource::Alpha:
      glUseProgram(alphaProgram_.id());
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
      alphaProgram_.set("uIn", 0);
      alphaProgram_.set("uMax", frame.maxU, frame.maxV);
      triangle_.draw();
      break;
  }

  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

}  // namespace fx
