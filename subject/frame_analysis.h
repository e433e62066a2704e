// The analysis of one captured frame, as the worker thread runs it: person
// segmentation and metrics, then the face search when a person was found and
// the frame carries a face crop. Owns the three networks (each loaded the first
// time it is needed), the face anchors and the scratch arrays, all kept for the
// analyser's life, so that frames of a stable size allocate nothing.
//
// One analyser per worker thread, created when the thread starts: a new one
// has no previous mask, so its first mask is never blended with an older one.
// Touches no GL and takes no lock; the caller publishes what it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/subject_state.h"
#include "nn/model_desc.h"
#include "nn/network.h"
#include "subject/analysis_faults.h"
#include "subject/captured_frame.h"
#include "subject/face_search.h"
#include "subject/motion_estimator.h"
#include "subject/segmentation.h"
#include "subject/subject_sizes.h"

namespace fx {

// The network descriptions an analyser loads; the built-in ones unless a
// test hands in others.
struct AnalysisModels {
  const ModelDesc* wide;    // SegmentationNetwork::Wide
  const ModelDesc* square;  // SegmentationNetwork::Square
  const ModelDesc* face;    // face detection on the kFaceCropSize crop
};
AnalysisModels builtInAnalysisModels();

class FrameAnalyser {
 public:
  FrameAnalyser() : FrameAnalyser(builtInAnalysisModels()) {}
  // faults (may be null; the worker's) are faults a test injects: taken at
  // the start of analyse and right after the mask was recorded.
  explicit FrameAnalyser(const AnalysisModels& models, AnalysisFaults* faults = nullptr);
  FrameAnalyser(const FrameAnalyser&) = delete;
  FrameAnalyser& operator=(const FrameAnalyser&) = delete;

  // Analyses one captured frame with its segmentation network: `frame`
  // (frameSize bytes) holds captured.width * captured.height RGBA pixels,
  // bottom row first, followed when captured.face by the kFaceCropSize square
  // RGBA face crop (same layout) showing captured.faceRegion. The network
  // takes only its own size (kSegmentationSizes); another size throws. Fills
  // `result` and writes the mask into maskBytes (width * height bytes, bottom
  // row first; resized to that length). Returns whether a person was found.
  //
  // captured.squareWhenWideFindsNobody: a frame the wide network finds nobody in
  // (too few pixels at 0.5 or above for countsAsPerson) goes again through the
  // square network, letterboxed, and that mask is used: the wide network
  // misses people seen whole in full scenes that the square one finds.
  //
  // Each frame's motion against the frame analysed before it is estimated
  // (motion()); the previous mask is moved along it before the new one is
  // blended with it, so the blending does not hold the edge back where the
  // person was, and personMotionField() gives the person's motion for the
  // mask written.
  //
  // Throws when the frame is shorter than its size says, when a network
  // cannot be loaded or does not have the input and outputs this analysis
  // reads, or on any failure inside a run. Then `result` and maskBytes are
  // untouched and the frame must be dropped; the mask of the frame may
  // already be recorded as the reference the next frame of its size blends
  // against.
  bool analyse(const CapturedFrame& captured, const std::uint8_t* frame, std::size_t frameSize, SubjectResult& result,
               std::vector<std::uint8_t>& maskBytes);

  // The motion estimated on the last analysed frame, and the person's motion
  // (personMotion of its mask; motion().gridColumns * gridRows vectors,
  // meaningful only while motion().valid).
  const MotionEstimate& motion() const { return motion_.last(); }
  const MotionVector* personMotionField() const { return personField_; }

  // Loads the segmentation network a first frame is expected to need, when
  // it is still empty, so that frame does not wait for it. A refused load is
  // left to analyse, which tries again and reports it; may throw
  // std::bad_alloc. The other networks load when a frame first needs them.
  void preload(SegmentationNetwork network);

  // The square network, loaded and checked, for the crops of the people
  // analysis (PeopleAnalyser); throws as analyse does when it cannot be.
  Network& squareNetwork();


 private:
  // Loads `net` from `desc` when it is still empty, then makes sure it has
  // the buffer sizes the analysis reads and writes; throws otherwise.
  // Moves the previous mask along the motion of this frame, so that it is
  // blended where the person is now.
  void carryPreviousMask(const MotionEstimate& motion, int32_t width, int32_t height);

  Network& ready(Network& net, const ModelDesc& desc, std::size_t inputSize, std::size_t outputSize,
                 std::size_t output2Size, const char* name);

  AnalysisModels models_;
  // The three networks run one after another on the worker: their
  // intermediate tensors share one arena, as large as the largest network's
  // (4.25 MB) rather than the sum (8.9 MB with all three loaded).
  TensorArena arena_;
  Network wide_;    // SegmentationNetwork::Wide
  Network square_;  // SegmentationNetwork::Square
  Network face_;
  float anchorXY_[kFaceAnchorCount * 2];
  SegmentationScratch segmentation_;
  MotionEstimator motion_;
  MotionVector personField_[kMotionMaxRegions] = {};
  std::vector<float> squareMask_;           // the square network's mask cut back to the wide image
  std::vector<std::uint8_t> carryBytes_;    // the previous mask as bytes, before and
  std::vector<std::uint8_t> carriedBytes_;  // after it was moved
  AnalysisFaults* faults_;
};

}  // namespace fx
