// The GPU side of the analysis: its programs and buffers, and the capture of
// one analysis frame: the picture reduced on the GPU to the analysis image
// (and a 128x128 crop around the face), read into a pixel-pack buffer without
// waiting, with a fence that a later update polls.
#include <cstdint>
#include <string>

#include "fx/shader_source.h"
#include "subject/subject.h"
#include "subject/subject_glsl.h"

namespace fx {

namespace {

constexpr int kWideRows = 144;
constexpr int kColumns = 256;
// A 256x256 RGBA image and a 128x128 RGBA crop behind it.
constexpr GLsizeiptr kSlotBytes = 256 * 256 * 4 + 128 * 128 * 4;

bool build(Program& program, const char* body, const char* name) {
  return program.build(kFullscreenVertexShader, withPrelude(body).c_str(), name);
}

}  // namespace

bool Subject::initGL(GLuint defaultMask) {
  ready_ = false;
  defaultMask_ = defaultMask;
  if (!triangle_.create()) return false;
  if (!build(downProgram_, kSubjectDownBody, "subject-down")) return false;
  if (!build(refineProgram_, kSubjectRefineBody, "subject-refine")) return false;
  if (!build(alphaProgram_, kSubjectAlphaBody, "subject-alpha")) return false;
  if (!build(cellsProgram_, kSubjectCellsBody, "subject-cells")) return false;

  // Failures here show later as missing data, never as a failed plugin.
  rawMask_.allocate(kColumns, kWideRows, GL_R8, true, false);
  releaseSlots();  // an initGL without deinitGL in between keeps no old buffers
  for (ReadbackSlot& slot : slots_) {
    glGenBuffers(1, &slot.buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, kSlotBytes, nullptr, GL_STREAM_READ);
    slot.fence = nullptr;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

  ready_ = true;
  lastCaptureTime_ = -1.0;
  return true;
}

void Subject::capture(const Frame& frame, const SubjectSettings& settings, int slotIndex) {
  ReadbackSlot& slot = slots_[static_cast<std::size_t>(slotIndex)];
  // The crop is only worth its cost while a person is known to be there.
  const bool faceNow = settings.wantFace && state_.valid && state_.hasPerson;
  if (faceNow && !faceTarget_.ensure(kFaceSide, kFaceSide, GL_RGBA8, true, false)) return;
  if (!analysisTarget_.ensure(analysisWidth_, analysisHeight_, GL_RGBA8, true, false)) return;

  lastCaptureTime_ = settings.clock;
  ++captures_;
  glDisable(GL_BLEND);
  glUseProgram(downProgram_.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
  downProgram_.set("uIn", 0);
  downProgram_.set("uMax", frame.maxU, frame.maxV);

  // Never into the host's framebuffer: ensure() made both targets.
  glBindFramebuffer(GL_FRAMEBUFFER, analysisTarget_.framebuffer);
  glViewport(0, 0, analysisWidth_, analysisHeight_);
  downProgram_.set("uRoi", 0.0f, 0.0f, 1.0f, 1.0f);
  downProgram_.set("uStep", 1.0f / static_cast<float>(analysisWidth_), 1.0f / static_cast<float>(analysisHeight_));
  triangle_.draw();

  FaceRegion region;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    region = faceRegion_;
  }
  if (faceNow) {
    glBindFramebuffer(GL_FRAMEBUFFER, faceTarget_.framebuffer);
    glViewport(0, 0, kFaceSide, kFaceSide);
    downProgram_.set("uRoi", region.x0, region.y0, region.width, region.height);
    downProgram_.set("uStep", region.width / kFaceSide, region.height / kFaceSide);
    triangle_.draw();
  }

  // Asynchronous: the pixels land in the slot's buffer when the GPU gets
  // there; a later update polls the fence.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
  GLint hostAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &hostAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, analysisTarget_.framebuffer);
  glReadPixels(0, 0, analysisWidth_, analysisHeight_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (faceNow) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, faceTarget_.framebuffer);
    const auto cropOffset = static_cast<std::uintptr_t>(analysisWidth_) * analysisHeight_ * 4;
    glReadPixels(0, 0, kFaceSide, kFaceSide, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(cropOffset));
  }
  glPixelStorei(GL_PACK_ALIGNMENT, hostAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

  slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without a flush a fence that is only ever polled may never be reached by
  // a driver that batches commands until the host swaps.
  glFlush();
  slot.width = analysisWidth_;
  slot.height = analysisHeight_;
  slot.face = faceNow;
  slot.faceRegion = region;
}

Subject::GlNames Subject::glNamesForTesting() const {
  GlNames names;
  for (const Program* p : {&downProgram_, &refineProgram_, &alphaProgram_, &cellsProgram_}) {
    if (p->id()) names.programs.push_back(p->id());
  }
  for (const Target* t : {&analysisTarget_, &faceTarget_, &maskTarget_, &cellsTarget_}) {
    if (t->framebuffer) names.framebuffers.push_back(t->framebuffer);
    if (t->texture.id) names.textures.push_back(t->texture.id);
  }
  if (rawMask_.id) names.textures.push_back(rawMask_.id);
  for (const ReadbackSlot& slot : slots_) {
    if (slot.buffer) names.buffers.push_back(slot.buffer);
  }
  if (triangle_.vertexArray) names.vertexArrays.push_back(triangle_.vertexArray);
  return names;
}

}  // namespace fx
