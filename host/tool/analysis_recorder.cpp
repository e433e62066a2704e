/*
 * Collects what is reported about each analysis frame from two threads and gives it out, keyed by
 * analysis frame number, when the GL thread asks. A hand-over is filed under the frame last given
 * to setFrame, so that call has to come first. takeResult joins the hand-over with the worker's
 * result and drops older entries, which keeps both maps short. Pictures wait in one list per
 * thread until takePictures merges them.
 */
#include "host/tool/analysis_recorder.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace fx::host {

namespace {

constexpr int kFaceSide = 128;

// Numbers are padded to four digits, so 7 with stem "mask" gives mask-0007.png; from 10000 on the
// name just grows longer.
std::string numbered(const char* stem, std::uint64_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%04llu.png", stem, static_cast<unsigned long long>(number));
  return name;
}

PendingPicture copyPicture(std::string name, const std::uint8_t* bytes, int width, int height, int channels) {
  PendingPicture picture;
  picture.name = std::move(name);
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.bytes.assign(bytes, bytes + static_cast<std::size_t>(width) * height * channels);
  return picture;
}

}  // namespace

void AnalysisRecorder::frameHandedOver(std::uint64_t analysisFrame, const std::uint8_t* bytes, int width, int height,
                                       bool face, const FaceRegion&) {
  handOverFrames_[analysisFrame] = frame_;
  ++handedOver_;
  if (!keepPictures_) return;
  // The bytes are valid only during this call: copied now, written later.
  handedPictures_.push_back(copyPicture(numbered("analysis", analysisFrame), bytes, width, height, 4));
  if (face) {
    // The face crop follows the analysis image in the same buffer: after a 256x256 image it starts
    // at byte 262144.
    const std::uint8_t* crop = bytes + static_cast<std::size_t>(width) * height * 4;
    handedPictures_.push_back(copyPicture(numbered("face", analysisFrame), crop, kFaceSide, kFaceSide, 4));
  }
}

void AnalysisRecorder::resultPublished(std::uint64_t analysisFrame, const SubjectResult& result,
                                       const std::uint8_t* mask, int width, int height) {
  // Worker thread: copies only, under the mutex; no files from here.
  PendingPicture picture;
  // The copy is made before the lock is taken, so the GL thread never waits for it. keepPictures_
  // is const and needs no lock.
  if (keepPictures_) picture = copyPicture(numbered("mask", analysisFrame), mask, width, height, 1);
  std::lock_guard<std::mutex> lock(mutex_);
  results_[analysisFrame] = result;
  ++published_;
  if (keepPictures_) maskPictures_.push_back(std::move(picture));
}

bool AnalysisRecorder::takeResult(std::uint64_t analysisFrame, SubjectResult* result, long* handOverFrame) {
  const auto handed = handOverFrames_.find(analysisFrame);
  *handOverFrame = handed == handOverFrames_.end() ? -1 : handed->second;
  // The frame number was read out above because this erase invalidates the iterator. upper_bound
  // makes the range include the frame itself: with 3, 5 and 8 stored, taking 5 leaves only 8.
  handOverFrames_.erase(handOverFrames_.begin(), handOverFrames_.upper_bound(analysisFrame));
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = results_.find(analysisFrame);
  const bool known = found != results_.end();
  if (known) *result = found->second;
  results_.erase(results_.begin(), results_.upper_bound(analysisFrame));
  return known;
}

void AnalysisRecorder::takePictures(std::vector<PendingPicture>* pictures) {
  pictures->clear();
  // No lock is needed yet: only the GL thread touches this list. The swap also leaves it empty for
  // the next hand-overs.
  pictures->swap(handedPictures_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (PendingPicture& p : maskPictures_) pictures->push_back(std::move(p));
  maskPictures_.clear();
}

std::uint64_t AnalysisRecorder::resultsPublished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return published_;
}

}  // namespace fx::host
