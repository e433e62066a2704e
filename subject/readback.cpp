// The readback slots: finished readbacks are found by polling their fences
// with a zero timeout, and the lowest finished one is handed to the worker
// when the exchange is idle. The GL thread never waits here.
#include <cstring>

#include "subject/subject.h"

namespace fx {

namespace {

constexpr std::size_t kCropBytes = 128 * 128 * 4;

}  // namespace

void Subject::collectReadbacks() {
  if (holdReadbacks_) return;
  for (ReadbackSlot& slot : slots_) {
    if (!slot.fence) continue;
    const GLenum status = glClientWaitSync(slot.fence, 0, 0);
    if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) continue;
    glDeleteSync(slot.fence);
    slot.fence = nullptr;
    bool busy = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy = framePending_ || workerBusy_;
    }
    // At most one frame waits and one is analysed; a readback finishing
    // meanwhile (including a second one this update) is dropped.
    if (busy) continue;
    handOver(slot);
  }
}

bool Subject::handOver(ReadbackSlot& slot) {
  const std::size_t size =
      static_cast<std::size_t>(slot.width) * static_cast<std::size_t>(slot.height) * 4 + (slot.face ? kCropBytes : 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (!mapped) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(mapped);
  std::uint64_t analysisFrame = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The buffer came back from the worker in the last swap: after the first
    // frames its capacity suffices and nothing is allocated.
    pending_.bytes.resize(size);
    std::memcpy(pending_.bytes.data(), bytes, size);
    pending_.width = slot.width;
    pending_.height = slot.height;
    pending_.face = slot.face;
    pending_.faceRegion = slot.faceRegion;
    pending_.analysisFrame = analysisFrame = framesHandedOver_++;
    framePending_ = true;
  }
  if (observer_) observer_->frameHandedOver(analysisFrame, bytes, slot.width, slot.height, slot.face, slot.faceRegion);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  wake_.notify_one();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return true;
}

void Subject::releaseSlots() {
  for (ReadbackSlot& slot : slots_) {
    if (slot.fence) glDeleteSync(slot.fence);
    slot.fence = nullptr;
  }
  if (slots_[0].buffer != 0) {
    for (ReadbackSlot& slot : slots_) {
      glDeleteBuffers(1, &slot.buffer);
      slot.buffer = 0;
    }
  }
}

}  // namespace fx
