// Person and face analysis for effects whose descriptor asks for it.
//
// Once per effect frame on the GL thread, update() captures the picture into
// a small analysis image (plus a face crop when asked), reads it back without
// waiting, hands finished readbacks to a worker thread that runs the built-in
// networks on the CPU, takes over the worker's newest mask and result, smooths
// the state effects read towards it and draws a refined mask at output
// resolution. The GL thread never waits on the worker; the worker never
// touches GL.
//
// The parts, each with one job (GL parts have their own initGL/release):
//   subject/subject_sizes.h      the analysis sizes and the network kind
//   subject/subject_capture.h    "subject-down": analysis image and face crop
//   subject/readback_ring.h      pixel-pack slots and fences, the hand-over
//   subject/analysis_exchange.h  the one mutex and condition variable between the threads
//   subject/analysis_worker.h    the worker thread around fx::FrameAnalyser
//   subject/frame_analysis.h     one frame's analysis (segmentation, face search)
//   subject/smoothing.h          take-over and smoothing of the state
//   subject/mask_refiner.h       raw mask, cell table, refined mask
//   subject/subject_params.h     the "Person" / "Edge Soft" controls and settings
//   subject/subject_observer.h   hooks for tools that watch the analysis
// Tests reach the parts through tests/subject/subject_test_peer.h.
#pragma once
#include <cstdint>

#include "fx/frame.h"
#include "fx/subject_state.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "gl/target.h"
#include "subject/analysis_exchange.h"
#include "subject/analysis_worker.h"
#include "subject/mask_refiner.h"
#include "subject/readback_ring.h"
#include "subject/subject_capture.h"
#include "subject/subject_observer.h"
#include "subject/subject_params.h"

namespace fx {

class Subject {
 public:
  // Starts no thread and touches no GL.
  Subject() = default;
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  // Stops and joins the worker (GL objects must have been released by deinitGL).
  ~Subject() { worker_.stop(); }

  // Makes the subject's programs, textures and readback buffers (context
  // current). defaultMask is the owner's 1x1 white texture, the mask whenever
  // no person is separated; the owner keeps it alive until deinitGL(). False
  // when a program failed to build; updates then do nothing.
  bool initGL(GLuint defaultMask);
  // Once per effect frame on the GL thread, for effects that use the
  // analysis. Leaves the frame's output framebuffer bound and blending off,
  // except in "Whole Frame", where it draws and binds nothing.
  void update(const Frame& frame, const SubjectSettings& settings);
  // Stops the worker and releases every GL object of the subject (context
  // current); harmless when nothing exists. The next update after a new
  // initGL starts a fresh worker.
  void deinitGL();

  // The refined mask (R8, output-mask size) when it exists, else the default
  // mask.
  GLuint maskTexture() const {
    return refiner_.refined().texture.id != 0 ? refiner_.refined().texture.id : defaultMask_;
  }
  const SubjectState& state() const { return state_; }

  // The latest take-over, for tools: how many results were taken over so far,
  // and the analysis frame and size of the newest one.
  struct TakeOver {
    std::uint64_t count = 0;
    std::uint64_t analysisFrame = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  const TakeOver& lastTakeOver() const { return takeOver_; }
  // The refined mask target (for tools that read it back).
  const Target& refinedMask() const { return refiner_.refined(); }

  // Not owned; set before the first update and kept until deinitGL.
  void setObserver(SubjectObserver* observer) { observer_ = observer; }

 private:
  bool captureDue(const SubjectSettings& settings, int freeSlot, bool exchangeIdle) const;
  void capture(const Frame& frame, const SubjectSettings& settings, int slot);
  void takeOverResult(double time);

  AnalysisExchange exchange_;
  AnalysisWorker worker_{exchange_};
  FullscreenTriangle triangle_;
  SubjectCapture capture_;
  ReadbackRing readbacks_;
  MaskRefiner refiner_;
  GLuint defaultMask_ = 0;  // the owner's white texture
  SubjectObserver* observer_ = nullptr;
  bool ready_ = false;
  double lastCaptureTime_ = -1.0;

  // GL thread: the newest result taken over and what effects read.
  std::uint64_t takenSequence_ = 0;
  SubjectResult takenResult_;  // the state moves towards it
  SubjectState state_;
  TakeOver takeOver_;

  friend class SubjectTestPeer;
};

}  // namespace fx
