// The test peer of fx::Subject: what the tests need to see and steer inside
// the analysis (the exchange, the worker's fault injection, the readback ring,
// the capture count, every GL name), kept out of the production header.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "subject/subject.h"

namespace fx {

class SubjectTestPeer {
 public:
  explicit SubjectTestPeer(Subject& subject) : s_(subject) {}

  // Hands a frame to the exchange as a finished readback would, starting the
  // worker if none runs. False when the exchange is not idle or no worker
  // could be started. bytes: the analysis image (and crop) of `network`'s size.
  bool submitFrame(const std::uint8_t* bytes, std::size_t size, int width, int height, bool face,
                   const FaceRegion& faceRegion) {
    if (!s_.worker_.running()) s_.worker_.start(s_.observer_);
    if (!s_.worker_.running()) return false;
    CapturedFrame frame;
    frame.network = width == segmentationSize(SegmentationNetwork::Wide).width &&
                            height == segmentationSize(SegmentationNetwork::Wide).height
                        ? SegmentationNetwork::Wide
                        : SegmentationNetwork::Square;
    frame.width = width;
    frame.height = height;
    frame.face = face;
    frame.faceRegion = faceRegion;
    std::uint64_t analysisFrame = 0;
    return s_.exchange_.submit(bytes, size, frame, analysisFrame);
  }
  // Waits (test threads only: the GL thread never waits) until more than
  // `results` results have been published or the worker is idle with nothing
  // pending; true when a new result arrived within the timeout.
  bool waitForResult(std::uint64_t results, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
      // Idle first: once idle with nothing pending no new result can come,
      // so a count read after it is final.
      const bool idle = s_.exchange_.idle();
      if (s_.exchange_.resultsPublished() > results) return true;
      if (idle) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The worker's newest result, its mask bytes and counters, read under the
  // exchange's mutex.
  PublishedResult published() { return s_.exchange_.published(); }
  std::uint64_t resultsPublished() { return s_.exchange_.resultsPublished(); }
  bool workerBusy() { return s_.exchange_.workerBusy(); }
  bool workerRunning() const { return s_.worker_.running(); }
  // Where the next face crop is taken (until the worker publishes a person).
  void setFaceRegion(const FaceRegion& region) { s_.exchange_.setFaceRegion(region); }
  void failNextFrame() { s_.worker_.faults().failNextFrame = true; }
  void failThreadStarts(int count) { s_.worker_.faults().threadStartFailures = count; }
  // While held, finished readbacks stay in their slots.
  void holdReadbacks(bool hold) { s_.readbacks_.setHeld(hold); }
  // Analysis frames captured since construction.
  std::uint64_t captures() const { return s_.capture_.count(); }

  // Every GL name the subject holds now, for tests that check nothing
  // outlives deinitGL.
  struct GlNames {
    std::vector<GLuint> programs, textures, framebuffers, buffers, vertexArrays;
  };
  GlNames glNames() const {
    GlNames names;
    const Subject& s = s_;
    const MaskRefiner& r = s.refiner_;
    for (const Program* p : {&s.capture_.program_, &r.refineProgram_, &r.alphaProgram_, &r.cellsProgram_}) {
      if (p->id()) names.programs.push_back(p->id());
    }
    for (const Target* t : {&s.capture_.analysis_, &s.capture_.face_, &s.capture_.crops_, &r.refined_, &r.cells_}) {
      if (t->framebuffer) names.framebuffers.push_back(t->framebuffer);
      if (t->texture.id) names.textures.push_back(t->texture.id);
    }
    if (r.rawMask_.id) names.textures.push_back(r.rawMask_.id);
    for (const ReadbackRing::Slot& slot : s.readbacks_.slots_) {
      if (slot.buffer) names.buffers.push_back(slot.buffer);
    }
    if (s.triangle_.vertexArray) names.vertexArrays.push_back(s.triangle_.vertexArray);
    return names;
  }

  // Forgets that the once-per-process exception message was logged.
  static void resetExceptionLog() { AnalysisWorker::forgetExceptionLogged(); }

 private:
  Subject& s_;
};

}  // namespace fx
