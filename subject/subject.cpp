// fx::Subject's lifecycle and the order of the steps of one update.
#include "subject/subject.h"

#include <algorithm>

#include "subject/smoothing.h"
#include "subject/subject_sizes.h"

namespace fx {

namespace {

// Captures at most this often (clock time), however fast the host renders.
constexpr double kCaptureInterval = 1.0 / 30.0;

}  // namespace

Subject::Subject() = default;

Subject::~Subject() { stopWorker(); }

void Subject::update(const Frame& frame, const SubjectSettings& settings) {
  if (!ready_) return;
  const PixelSize maskSize = outputMaskSize(frame.width, frame.height);

  // "Whole Frame": no person is separated; nothing is captured, taken over or
  // smoothed, and the mask is the default white.
  if (settings.mode == PersonMode::WholeFrame) {
    maskTarget_.release();
    state_.hasPerson = false;
    return;
  }

  if (!worker_.joinable()) startWorker();

  const float aspect = static_cast<float>(frame.width) / static_cast<float>(std::max(frame.height, 1));
  const PixelSize analysis = analysisSize(frame.width, frame.height);
  analysisWidth_ = analysis.width;
  analysisHeight_ = analysis.height;

  collectReadbacks();

  bool canSubmit = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    canSubmit = !framePending_ && !workerBusy_;
    frameAspect_ = aspect;
  }
  int freeSlot = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (!slots_[i].fence) {
      freeSlot = i;
      break;
    }
  }
  // A clock that went backwards (a reset) allows a capture at once.
  const double time = settings.clock;
  const bool due = lastCaptureTime_ < 0.0 || time - lastCaptureTime_ >= kCaptureInterval || time < lastCaptureTime_;
  if (freeSlot >= 0 && settings.mode != PersonMode::InputAlpha && canSubmit && due) {
    capture(frame, settings, freeSlot);
  }

  takeOverResult(time);
  if (state_.valid) smoothTowards(state_, target_, frame.deltaTime);
  drawRefinedMask(frame, settings, maskSize.width, maskSize.height);
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
}

void Subject::deinitGL() {
  stopWorker();
  releaseSlots();
  analysisTarget_.release();
  faceTarget_.release();
  maskTarget_.release();
  cellsTarget_.release();
  rawMask_.release();
  downProgram_.release();
  refineProgram_.release();
  alphaProgram_.release();
  cellsProgram_.release();
  triangle_.destroy();
  defaultMask_ = 0;
  ready_ = false;
  // The rest of the state, the face region and any result not yet taken over
  // remain; the first result after the next initGL is taken over whole.
  state_.valid = false;
}

}  // namespace fx
