// The analysis worker's thread: waits on the exchange, analyses, publishes.
#include "subject/analysis_worker.h"

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "subject/frame_analysis.h"
#include "subject/mask_velocity.h"
#include "subject/module_pin.h"
#include "subject/people_analysis.h"

namespace fx {

namespace {

// One message per process: a failing analysis must not flood the host's log
// at the analysis rate.
std::atomic<bool> gExceptionLogged{false};

}  // namespace

void AnalysisWorker::forgetExceptionLogged() {
  gExceptionLogged.store(false);
}

void AnalysisWorker::start(SubjectObserver* observer, SegmentationNetwork firstNetwork) {
  pinModule();
  observer_ = observer;
  firstNetwork_ = firstNetwork;
  try {
    if (faults_.threadStartFailures > 0) {
      --faults_.threadStartFailures;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    thread_ = std::thread(&AnalysisWorker::run, this);
    threadFailureLogged_ = false;
  } catch (...) {
    // Retried at every update; said once until a start succeeds, not at the
    // frame rate.
    if (!threadFailureLogged_) log("cannot start analysis thread");
    threadFailureLogged_ = true;
  }
}

void AnalysisWorker::stop() {
  exchange_.requestStop();
  // A busy worker finishes and publishes its frame before it sees the stop.
  if (thread_.joinable()) thread_.join();
  exchange_.resetAfterStop();
}

void AnalysisWorker::run() {
  // Everything the worker owns lives here, for the thread's life: a new
  // thread has fresh networks and no previous mask to blend with.
  FrameAnalyser analyser(builtInAnalysisModels(), &faults_);
  PeopleAnalyser people;
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> maskBytes;
  std::vector<std::uint8_t> peopleMask;  // the frame mask, when people are searched for
  SubjectResult result;
  CapturedFrame captured;
  std::uint64_t analysisFrame = 0;
  // The capture time of the frame the analyser estimated the motion against.
  double previousCaptureTime = 0.0;

  // The first frames' network is loaded now, while the GL thread builds its
  // programs and makes the first capture, not when the first frame arrives.
  // A stop or a frame already waiting goes first (the frame's own network
  // is then loaded with it).
  try {
    if (!exchange_.frameOrStopWaiting()) analyser.preload(firstNetwork_);
  } catch (...) {
    // Out of memory: the frames' own loads try again and report it.
  }

  while (exchange_.waitForFrame(frame, captured, analysisFrame)) {
    bool published = false;
    const double interval = captured.captureTime - previousCaptureTime;
    previousCaptureTime = captured.captureTime;
    try {
      const bool person = analyser.analyse(captured, frame.data(), frame.size(), result, maskBytes);
      // The person's motion per second of clock time: the refine pass moves
      // the mask on by the time from this capture to the frame it draws.
      MaskVelocity velocity =
          maskVelocity(analyser.motion(), analyser.personMotionField(), interval, captured.captureTime);
      std::int32_t maskWidth = captured.width;
      std::int32_t maskHeight = captured.height;
      if (captured.people.any()) {
        if (frame.size() < capturedBytes(captured)) throw std::invalid_argument("captured crops missing");
        // The square network loads with the first crops, not with the first
        // frame, which must not wait for it.
        Network* square = captured.crops.count > 0 ? &analyser.squareNetwork() : nullptr;
        people.analyse(frame.data() + capturedCropsOffset(captured), captured.crops, square,
                       maskBytes.data(), captured.width, captured.height, captured.frameWidth, captured.frameHeight,
                       analyser.motion(), captured.people, peopleMask, maskWidth, maskHeight);
        maskBytes.swap(peopleMask);
        // The motion was measured in analysis pixels; the refine pass moves
        // the frame mask in its own.
        velocity = scaledVelocity(velocity, static_cast<float>(maskWidth) / static_cast<float>(captured.width));
        exchange_.setCropPlan(people.nextPlan());
      }
      if (observer_) observer_->resultPublished(analysisFrame, result, maskBytes.data(), maskWidth, maskHeight);
      exchange_.publish(result, maskBytes, maskWidth, maskHeight, analysisFrame, person, velocity);
      published = true;
    } catch (...) {
    }
    if (!published && !gExceptionLogged.exchange(true)) log("analysis frame skipped (exception)");
    exchange_.finishFrame();
  }
}

}  // namespace fx
