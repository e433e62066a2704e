// fx::Subject: its lifecycle and the order of the steps of one update.
#include "subject/subject.h"

#include <algorithm>

#include "subject/mask_compose.h"
#include "subject/smoothing.h"
#include "subject/subject_sizes.h"

namespace fx {

namespace {

// Captures at most this often (clock time), however fast the host renders.
constexpr double kCaptureInterval = 1.0 / 30.0;
// A host at 30 frames per second delivers them a hair early as often as late;
// without this slack every other frame of such a host would not be captured.
constexpr double kCaptureSlack = 0.003;
// The person moves (analysis pixels per second, a third of a pixel per frame
// at 30 frames per second): every frame is worth analysing.
constexpr float kMovingSpeed = 10.0f;

}  // namespace

bool Subject::initGL(GLuint defaultMask, int outputWidth, int outputHeight) {
  ready_ = false;
  defaultMask_ = defaultMask;
  // First: the worker loads its networks while the programs are built and
  // the first frames captured, so the first result comes as soon as the
  // first readback is in. deinitGL stops it, also after a failure below.
  const bool sizeKnown = outputWidth > 0 && outputHeight > 0;
  if (!worker_.running()) {
    worker_.start(observer_, sizeKnown ? segmentationNetworkFor(outputWidth, outputHeight) : SegmentationNetwork::Wide);
  }
  if (!triangle_.create()) return false;
  if (!capture_.initGL()) return false;
  if (!refiner_.initGL()) return false;
  // Failures here show later as missing data, never as a failed plugin.
  readbacks_.initGL();
  // Drivers compile a program for the state it is first drawn with, at that
  // draw: done now, the first captures and the frame that takes the first
  // result over do not stall the host.
  warmUpPrograms();
  ready_ = true;
  lastCaptureTime_ = -1.0;
  return true;
}

void Subject::warmUpPrograms() {
  // The host's framebuffer bindings and viewport are its own after a GL
  // initialisation: kept around the warm-up draws.
  GLint drawFramebuffer = 0, readFramebuffer = 0, viewport[4] = {};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  Texture picture;  // a 1x1 stand-in for the host's input
  const std::uint8_t grey[4] = {128, 128, 128, 255};
  if (picture.allocate({1, 1, GL_RGBA8}, grey)) {
    capture_.warmUp(triangle_, picture.id);
    refiner_.warmUp(triangle_, picture.id);
  }
  picture.release();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void Subject::update(const Frame& frame, const SubjectSettings& settings) {
  if (!ready_) return;

  // "Whole Frame": no person is separated; nothing is captured, taken over or
  // smoothed, and the mask is the default white.
  if (settings.mode == PersonMode::WholeFrame) {
    refiner_.releaseRefined();
    state_.hasPerson = false;
    return;
  }

  if (!worker_.running()) worker_.start(observer_, segmentationNetworkFor(frame.width, frame.height));
  readbacks_.handOverFinished(exchange_, observer_);
  exchange_.setFrameAspect(static_cast<float>(frame.width) / static_cast<float>(std::max(frame.height, 1)));
  const int freeSlot = readbacks_.freeSlot();
  if (captureDue(settings, freeSlot, exchange_.idle())) capture(frame, settings, freeSlot);
  takeOverResult(settings.clock);
  if (state_.valid) smoothTowards(state_, takenResult_, frame.deltaTime);
  refiner_.draw(frame, maskSource(settings.mode, state_), settings.edgeSoftness,
                outputMaskSize(frame.width, frame.height), triangle_, settings.clock);
  // Until the first result is in, a readback that finished during this
  // update goes to the worker now rather than one frame later (a poll, as
  // above: nothing waits).
  if (!state_.valid) readbacks_.handOverFinished(exchange_, observer_);
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
}

// While the person moves, a frame is captured whether or not the worker is
// still busy: its frame takes a few milliseconds, so by the next update it is
// idle and takes this one, and a host at up to 30 frames per second gets every
// frame analysed, each mask one capture, hand-over and take-over old, the
// least the exchange allows. (A readback that finishes while the worker is
// still busy is dropped.) A still picture is captured only when the worker is
// idle, every other frame: a fresher mask shows it no better, and each
// network answer brings its own small changes at the edge.
bool Subject::captureDue(const SubjectSettings& settings, int freeSlot, bool exchangeIdle) const {
  if (freeSlot < 0 || settings.mode == PersonMode::InputAlpha) return false;
  // The velocity is in the raw mask's pixels: the frame mask's when people
  // are searched for.
  const float moving = kMovingSpeed * static_cast<float>(settings.people.any() ? kFrameMaskScale : 1);
  if (!exchangeIdle && !(maxSpeed(refiner_.velocity()) >= moving)) return false;
  // A clock that went backwards (a reset) allows a capture at once.
  const double time = settings.clock;
  return lastCaptureTime_ < 0.0 || time - lastCaptureTime_ >= kCaptureInterval - kCaptureSlack ||
         time < lastCaptureTime_;
}

void Subject::capture(const Frame& frame, const SubjectSettings& settings, int slot) {
  CapturedFrame captured;
  captured.network = segmentationNetworkFor(frame.width, frame.height);
  const PixelSize size = segmentationSize(captured.network);
  captured.width = size.width;
  captured.height = size.height;
  // The crop is only worth its cost while a person is known to be there.
  captured.face = settings.wantFace && state_.valid && state_.hasPerson;
  captured.faceRegion = exchange_.faceRegion();
  captured.captureTime = settings.clock;
  captured.squareWhenWideFindsNobody = settings.squareWhenWideFindsNobody;
  captured.people = settings.people;
  captured.frameWidth = frame.width;
  captured.frameHeight = frame.height;
  if (settings.people.any()) captured.crops = exchange_.cropPlan();
  if (!capture_.draw(frame, size, captured.face, captured.faceRegion, triangle_)) return;
  // Without its crops the frame still goes: the people analysis composes
  // the crops it kept.
  if (!capture_.drawCrops(frame, captured.crops, triangle_)) captured.crops.count = 0;
  lastCaptureTime_ = settings.clock;
  readbacks_.read(slot, capture_, captured);
}

void Subject::takeOverResult(double time) {
  SubjectResult result;
  const bool taken = exchange_.takeNewResult(
      takenSequence_, [&](const SubjectResult& published, const std::uint8_t* mask, std::int32_t width,
                          std::int32_t height, std::uint64_t analysisFrame, const MaskVelocity& velocity) {
        refiner_.uploadRawMask(mask, width, height, velocity);
        result = published;
        takeOver_.count = takenSequence_;
        takeOver_.analysisFrame = analysisFrame;
        takeOver_.width = width;
        takeOver_.height = height;
      });
  if (!taken) return;
  takeOver(state_, result, time);
  takenResult_ = result;
}

void Subject::deinitGL() {
  worker_.stop();
  readbacks_.release();
  capture_.release();
  refiner_.release();
  triangle_.destroy();
  defaultMask_ = 0;
  ready_ = false;
  // The rest of the state, the face region and any result not yet taken over
  // remain; the first result after the next initGL is taken over whole.
  state_.valid = false;
}

}  // namespace fx
