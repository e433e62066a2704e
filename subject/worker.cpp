// The analysis worker: one thread per subject that takes captured frames out
// of the single-slot mailbox, analyses them with the networks it owns and
// publishes one result per frame. It sleeps on the condition variable when
// there is nothing to do; the GL thread never waits for it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "subject/frame_analysis.h"
#include "subject/subject.h"

namespace fx {

namespace {

// One message per process: a failing analysis must not flood the host's log
// at the analysis rate.
std::atomic<bool> gExceptionLogged{false};

}  // namespace

void Subject::resetExceptionLogForTesting() { gExceptionLogged.store(false); }

void Subject::startWorker() {
  pinModule();
  try {
    if (threadStartFailures_ > 0) {
      --threadStartFailures_;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    worker_ = std::thread(&Subject::workerMain, this);
    threadFailureLogged_ = false;
  } catch (...) {
    // Retried at every update; said once until a start succeeds, not at the
    // frame rate.
    if (!threadFailureLogged_) log("cannot start analysis thread");
    threadFailureLogged_ = true;
  }
}

void Subject::workerMain() {
  // Everything the worker owns lives here, for the thread's life: a new
  // thread has fresh networks and no previous mask to blend with.
  FrameAnalyser analyser;
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> maskBytes;
  SubjectResult result;

  for (;;) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool face = false;
    FaceRegion region;
    std::uint64_t analysisFrame = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A stop wins over a pending frame, which is then never analysed.
      wake_.wait(lock, [this] { return stopRequested_ || framePending_; });
      if (stopRequested_) return;
      // Swapped, not copied: the GL thread gets this thread's previous
      // buffer back for its next copy.
      frame.swap(pending_.bytes);
      width = pending_.width;
      height = pending_.height;
      face = pending_.face;
      region = pending_.faceRegion;
      analysisFrame = pending_.analysisFrame;
      framePending_ = false;
      workerBusy_ = true;
    }

    bool published = false;
    try {
      if (failNextFrame_.exchange(false)) analyser.failNextFrameForTesting();
      const bool person = analyser.analyse(frame.data(), frame.size(), width, height, face, region, result, maskBytes);
      if (observer_) observer_->resultPublished(analysisFrame, result, maskBytes.data(), width, height);
      std::lock_guard<std::mutex> lock(mutex_);
      maskBytes_.swap(maskBytes);
      maskWidth_ = width;
      maskHeight_ = height;
      published_ = result;
      publishedFrame_ = analysisFrame;
      ++resultSequence_;
      if (person) nextFaceRegion(result, frameAspect_, faceRegion_);
      published = true;
    } catch (...) {
    }
    if (!published && !gExceptionLogged.exchange(true)) log("analysis frame skipped (exception)");

    std::lock_guard<std::mutex> lock(mutex_);
    workerBusy_ = false;
  }
}

void Subject::stopWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  // A busy worker finishes and publishes its frame before it sees the stop.
  if (worker_.joinable()) worker_.join();
  // The worker is gone: nobody else touches these now.
  workerBusy_ = false;
  stopRequested_ = false;
  framePending_ = false;
}

bool Subject::submitFrameForTesting(const std::uint8_t* bytes, std::size_t size, int width, int height, bool face,
                                    const FaceRegion& faceRegion) {
  if (!worker_.joinable()) startWorker();
  if (!worker_.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (framePending_ || workerBusy_) return false;
    pending_.bytes.assign(bytes, bytes + size);
    pending_.width = width;
    pending_.height = height;
    pending_.face = face;
    pending_.faceRegion = faceRegion;
    pending_.analysisFrame = framesHandedOver_++;
    framePending_ = true;
  }
  wake_.notify_one();
  return true;
}

bool Subject::waitForResultForTesting(std::uint64_t results, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (resultSequence_ > results) return true;
      if (!framePending_ && !workerBusy_) return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Subject::setFaceRegionForTesting(const FaceRegion& region) {
  std::lock_guard<std::mutex> lock(mutex_);
  faceRegion_ = region;
}

std::uint64_t Subject::resultsPublishedForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resultSequence_;
}

bool Subject::workerBusyForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workerBusy_;
}

Subject::Published Subject::publishedForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  Published p;
  p.result = published_;
  p.mask = maskBytes_;
  p.width = maskWidth_;
  p.height = maskHeight_;
  p.sequence = resultSequence_;
  p.faceRegion = faceRegion_;
  return p;
}

}  // namespace fx
