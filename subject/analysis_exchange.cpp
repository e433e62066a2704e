// The exchange between the GL thread and the analysis worker.
#include "subject/analysis_exchange.h"

#include <cstring>

namespace fx {

std::size_t capturedCropsOffset(const CapturedFrame& frame) {
  return imageBytes(PixelSize{frame.width, frame.height}) + (frame.face ? kFaceCropBytes : 0);
}

std::size_t capturedBytes(const CapturedFrame& frame) {
  return capturedCropsOffset(frame) +
         static_cast<std::size_t>(frame.crops.count) * imageBytes(PixelSize{kCropSide, kCropSide});
}

bool AnalysisExchange::idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !framePending_ && !workerBusy_;
}

bool AnalysisExchange::submit(const std::uint8_t* bytes, std::size_t size, const CapturedFrame& frame,
                              std::uint64_t& analysisFrame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // At most one frame waits and one is analysed; anything more is dropped.
    if (framePending_ || workerBusy_) return false;
    // The buffer came back from the worker in the last swap: after the first
    // frames its capacity suffices and nothing is allocated.
    pendingBytes_.resize(size);
    if (size != 0) std::memcpy(pendingBytes_.data(), bytes, size);
    pending_ = frame;
    pendingFrame_ = analysisFrame = framesHandedIn_++;
    framePending_ = true;
  }
  wake_.notify_one();
  return true;
}

void AnalysisExchange::setFrameAspect(float aspect) {
  std::lock_guard<std::mutex> lock(mutex_);
  frameAspect_ = aspect;
}

FaceRegion AnalysisExchange::faceRegion() {
  std::lock_guard<std::mutex> lock(mutex_);
  return faceRegion_;
}

void AnalysisExchange::setFaceRegion(const FaceRegion& region) {
  std::lock_guard<std::mutex> lock(mutex_);
  faceRegion_ = region;
}

CropPlan AnalysisExchange::cropPlan() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cropPlan_;
}

void AnalysisExchange::setCropPlan(const CropPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  cropPlan_ = plan;
}

bool AnalysisExchange::frameOrStopWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopRequested_ || framePending_;
}

bool AnalysisExchange::waitForFrame(std::vector<std::uint8_t>& bytes, CapturedFrame& frame,
                                    std::uint64_t& analysisFrame) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return stopRequested_ || framePending_; });
  // A stop wins over a pending frame, which is then never analysed.
  if (stopRequested_) return false;
  // Swapped, not copied: the GL thread gets the worker's previous buffer back
  // for its next copy.
  bytes.swap(pendingBytes_);
  frame = pending_;
  analysisFrame = pendingFrame_;
  framePending_ = false;
  workerBusy_ = true;
  return true;
}

void AnalysisExchange::publish(const SubjectResult& result, std::vector<std::uint8_t>& maskBytes, std::int32_t width,
                               std::int32_t height, std::uint64_t analysisFrame, bool person,
                               const MaskVelocity& velocity) {
  std::lock_guard<std::mutex> lock(mutex_);
  maskBytes_.swap(maskBytes);
  maskWidth_ = width;
  maskHeight_ = height;
  published_ = result;
  velocity_ = velocity;
  publishedFrame_ = analysisFrame;
  ++resultSequence_;
  if (person) nextFaceRegion(result, frameAspect_, faceRegion_);
}

void AnalysisExchange::finishFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  workerBusy_ = false;
}

void AnalysisExchange::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void AnalysisExchange::resetAfterStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  workerBusy_ = false;
  stopRequested_ = false;
  framePending_ = false;
  // A new worker follows nobody yet: the crops it would be handed were
  // planned for people it does not know.
  cropPlan_ = CropPlan{};
}

std::uint64_t AnalysisExchange::resultsPublished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resultSequence_;
}

bool AnalysisExchange::workerBusy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workerBusy_;
}

PublishedResult AnalysisExchange::published() {
  std::lock_guard<std::mutex> lock(mutex_);
  PublishedResult p;
  p.result = published_;
  p.mask = maskBytes_;
  p.width = maskWidth_;
  p.height = maskHeight_;
  p.sequence = resultSequence_;
  p.analysisFrame = publishedFrame_;
  p.faceRegion = faceRegion_;
  p.velocity = velocity_;
  return p;
}

}  // namespace fx
