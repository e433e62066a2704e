// The readback ring: pixel-pack slots and their fences.
#include "subject/readback_ring.h"

#include <cstdint>

#include "gl/pixel_store_scope.h"
#include "subject/subject_capture.h"

namespace fx {

void ReadbackRing::initGL() {
  release();  // an initGL without release in between keeps no old buffers
  // Names only: a slot's storage is made by its first readback, at that
  // frame's size. Slots that a host's pace never needs hold no memory.
  for (Slot& slot : slots_) {
    glGenBuffers(1, &slot.buffer);
    slot.capacity = 0;
    slot.fence = nullptr;
  }
}

void ReadbackRing::release() {
  for (Slot& slot : slots_) {
    if (slot.fence) glDeleteSync(slot.fence);
    slot.fence = nullptr;
  }
  if (slots_[0].buffer != 0) {
    for (Slot& slot : slots_) {
      glDeleteBuffers(1, &slot.buffer);
      slot.buffer = 0;
      slot.capacity = 0;
    }
  }
}

int ReadbackRing::freeSlot() const {
  for (int i = 0; i < kSlotCount; ++i) {
    if (!slots_[static_cast<std::size_t>(i)].fence) return i;
  }
  return -1;
}

void ReadbackRing::read(int slotIndex, const SubjectCapture& capture, const CapturedFrame& frame) {
  Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
  // A slot's storage is made by its first readback and grows, once, when a
  // frame is larger than any it carried (crops make a frame larger than the
  // analysis image and face crop).
  const std::size_t bytes = capturedBytes(frame);
  if (bytes > slot.capacity && slot.buffer != 0) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot.capacity = bytes;
  }
  // Asynchronous: the pixels land in the slot's buffer when the GPU gets
  // there; a later update polls the fence.
  {
    const PixelStoreScope intoSlot(PixelDirection::Pack, slot.buffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, capture.analysisFramebuffer());
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (frame.face) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, capture.faceFramebuffer());
      const auto cropOffset = static_cast<std::uintptr_t>(imageBytes(PixelSize{frame.width, frame.height}));
      glReadPixels(0, 0, kFaceCropSize, kFaceCropSize, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(cropOffset));
    }
    if (frame.crops.count > 0) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, capture.cropsFramebuffer());
      const auto cropsOffset = static_cast<std::uintptr_t>(capturedCropsOffset(frame));
      glReadPixels(0, 0, kCropSide, kCropSide * frame.crops.count, GL_RGBA, GL_UNSIGNED_BYTE,
                   reinterpret_cast<void*>(cropsOffset));
    }
  }

  slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without a flush a fence that is only ever polled may never be reached by
  // a driver that batches commands until the host swaps.
  glFlush();
  slot.frame = frame;
}

void ReadbackRing::handOverFinished(AnalysisExchange& exchange, SubjectObserver* observer) {
  if (held_) return;
  for (Slot& slot : slots_) {
    if (!slot.fence) continue;
    const GLenum status = glClientWaitSync(slot.fence, 0, 0);
    if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) continue;
    glDeleteSync(slot.fence);
    slot.fence = nullptr;
    // At most one frame waits and one is analysed; a readback finishing
    // meanwhile (including a second one this update) is dropped.
    if (!exchange.idle()) continue;
    handOver(slot, exchange, observer);
  }
}

void ReadbackRing::handOver(Slot& slot, AnalysisExchange& exchange, SubjectObserver* observer) {
  const CapturedFrame& frame = slot.frame;
  const std::size_t size = capturedBytes(frame);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (!mapped) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(mapped);
  std::uint64_t analysisFrame = 0;
  if (exchange.submit(bytes, size, frame, analysisFrame) && observer) {
    observer->frameHandedOver(analysisFrame, bytes, frame.width, frame.height, frame.face, frame.faceRegion);
  }
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

}  // namespace fx
