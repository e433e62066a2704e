// What fxhost analyze sees of the analysis through the subject's observer:
// the frame on which each analysis frame was handed to the worker, the result
// the worker published for it, and (when pictures are dumped) copies of the
// handed-over images and the published masks.
//
// Threads: frameHandedOver comes on the GL thread (the tool's main thread),
// resultPublished on the worker thread. Everything the worker writes is
// guarded by one mutex; the main thread takes it out with the methods below
// and writes files itself, never the worker.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fx/subject_state.h"
#include "subject/subject.h"

namespace fx::host {

// A picture waiting to be written: grey (channels 1) or RGBA (4), rows
// bottom to top as the analysis hands them over.
struct PendingPicture {
  std::string name;  // file name inside the dump directory
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> bytes;
};

class AnalysisRecorder : public fx::SubjectObserver {
 public:
  // keepPictures: copy the analysis images, face crops and masks for --dump.
  explicit AnalysisRecorder(bool keepPictures) : keepPictures_(keepPictures) {}

  // GL thread, before each update: the index of the frame being drawn.
  void setFrame(long frame) { frame_ = frame; }

  void frameHandedOver(std::uint64_t analysisFrame, const std::uint8_t* bytes, int width, int height, bool face,
                       const FaceRegion& faceRegion) override;
  void resultPublished(std::uint64_t analysisFrame, const SubjectResult& result, const std::uint8_t* mask,
                       int width, int height) override;

  // GL thread, when analysis frame k was taken over: the result the worker
  // published for it and the frame on which it was handed over (-1 when
  // unknown); false when no result was published for k. What is kept of k
  // and of earlier analysis frames is forgotten: they cannot be taken over
  // any more.
  bool takeResult(std::uint64_t analysisFrame, SubjectResult* result, long* handOverFrame);
  // Pictures copied since the last call, in the order they came.
  void takePictures(std::vector<PendingPicture>* pictures);
  // Results published so far.
  std::uint64_t resultsPublished();
  // Frames handed over so far.
  std::uint64_t framesHandedOver() const { return handedOver_; }

 private:
  const bool keepPictures_;
  // GL thread only.
  long frame_ = 0;
  std::uint64_t handedOver_ = 0;
  std::map<std::uint64_t, long> handOverFrames_;
  std::vector<PendingPicture> handedPictures_;

  // Written by the worker: guarded by mutex_.
  std::mutex mutex_;
  std::map<std::uint64_t, SubjectResult> results_;
  std::vector<PendingPicture> maskPictures_;
  std::uint64_t published_ = 0;
};

}  // namespace fx::host
