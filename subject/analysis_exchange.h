// The exchange between the GL thread and the analysis worker: one mutex and
// one condition variable guard a single-slot mailbox each way. The GL thread
// puts in at most one captured frame while the worker is idle and takes out
// the newest published result; the worker takes the frame, analyses it
// outside the lock and publishes its result. Buffers are swapped, not copied,
// so frames of a stable size allocate nothing. No GL here; the GL thread never
// waits on the condition variable.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fx/subject_state.h"
#include "subject/captured_frame.h"
#include "subject/face_search.h"
#include "subject/mask_velocity.h"
#include "subject/search_schedule.h"
#include "subject/subject_sizes.h"

namespace fx {

// A copy of what the worker published last, for tools and tests.
struct PublishedResult {
  SubjectResult result;
  std::vector<std::uint8_t> mask;  // rows bottom to top
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t sequence = 0;       // results published so far
  std::uint64_t analysisFrame = 0;  // the frame the result belongs to
  FaceRegion faceRegion;            // where the next face crop is taken
  MaskVelocity velocity;            // how the mask moves on from its capture
};

class AnalysisExchange {
 public:
  // ---- GL thread ----
  // No frame waits and the worker analyses none: a new frame would be taken.
  bool idle();
  // Copies a frame in when idle and wakes the worker; analysisFrame gets its
  // number (frames handed in so far, from 0). False, and nothing changes,
  // when a frame already waits or is being analysed.
  bool submit(const std::uint8_t* bytes, std::size_t size, const CapturedFrame& frame, std::uint64_t& analysisFrame);
  // The picture's width / height, for placing the next face crop.
  void setFrameAspect(float aspect);
  // Where the next face crop is taken; moved by each result with a person.
  FaceRegion faceRegion();
  void setFaceRegion(const FaceRegion& region);
  // The crops the next capture takes, as the worker last planned them.
  CropPlan cropPlan();
  // When a result newer than takenSequence was published, records its
  // sequence there and calls use(result, maskBytes, width, height,
  // analysisFrame, velocity) under the lock; the mask bytes are valid only
  // inside.
  template <class Use>
  bool takeNewResult(std::uint64_t& takenSequence, Use&& use) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resultSequence_ == takenSequence || maskBytes_.empty()) return false;
    takenSequence = resultSequence_;
    use(published_, maskBytes_.data(), maskWidth_, maskHeight_, publishedFrame_, velocity_);
    return true;
  }

  // ---- Worker thread ----
  // A frame waits or a stop was requested: the worker has something to do
  // besides loading its networks ahead of time.
  bool frameOrStopWaiting();
  // Sleeps until a frame is pending or a stop is requested. With a frame:
  // swaps its bytes into `bytes` (handing the worker's previous buffer back),
  // fills frame and analysisFrame, marks the worker busy and returns true. A
  // stop wins over a pending frame: false.
  bool waitForFrame(std::vector<std::uint8_t>& bytes, CapturedFrame& frame, std::uint64_t& analysisFrame);
  // Publishes a result: its mask is swapped in (maskBytes gets the previous
  // one back) with the person's velocity; a result with a person moves the
  // next face crop.
  void publish(const SubjectResult& result, std::vector<std::uint8_t>& maskBytes, std::int32_t width,
               std::int32_t height, std::uint64_t analysisFrame, bool person, const MaskVelocity& velocity);
  // Plans the crops of the next capture.
  void setCropPlan(const CropPlan& plan);
  // The frame taken by waitForFrame is done (published or dropped).
  void finishFrame();

  // ---- Stopping (GL thread) ----
  // Wakes a sleeping worker to return; a busy one finishes its frame first.
  void requestStop();
  // After the worker was joined: nothing pending, nothing busy, no stop, so
  // a new worker starts from an idle exchange.
  void resetAfterStop();

  // ---- Reads for tools and tests (any thread) ----
  std::uint64_t resultsPublished();
  bool workerBusy();
  PublishedResult published();  // copies the mask: allocates

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  bool framePending_ = false;
  bool workerBusy_ = false;
  // The frame waiting for the worker.
  std::vector<std::uint8_t> pendingBytes_;
  CapturedFrame pending_;
  std::uint64_t pendingFrame_ = 0;
  std::uint64_t framesHandedIn_ = 0;
  // The newest result.
  std::vector<std::uint8_t> maskBytes_;  // rows bottom to top
  std::int32_t maskWidth_ = 0;
  std::int32_t maskHeight_ = 0;
  SubjectResult published_;
  MaskVelocity velocity_;
  std::uint64_t publishedFrame_ = 0;
  std::uint64_t resultSequence_ = 0;
  FaceRegion faceRegion_;
  CropPlan cropPlan_;
  float frameAspect_ = 16.0f / 9.0f;
};

}  // namespace fx
