// What a captured frame is besides its bytes: the record the GL thread's
// capture fills, the exchange carries to the worker and the analyser reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "subject/face_search.h"
#include "subject/search_schedule.h"
#include "subject/subject_sizes.h"

namespace fx {

struct CapturedFrame {
  SegmentationNetwork network = SegmentationNetwork::Wide;
  std::int32_t width = 0;  // analysis image, RGBA, rows bottom to top
  std::int32_t height = 0;
  bool face = false;  // the face crop follows the analysis image
  FaceRegion faceRegion;
  double captureTime = 0.0;  // clock time (s) of the capture
  // A wide frame the wide network finds nobody in goes again through the
  // square network, letterboxed (FrameAnalyser::analyse).
  bool squareWhenWideFindsNobody = false;
  // People anywhere in the frame: what the effect asks for, the picture's
  // size in pixels, and the crops that follow the face crop (kCropSide square
  // each, rows bottom to top), planned by the worker after the frame before.
  PeopleSearch people;
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  CropPlan crops;
};

// The bytes a captured frame carries: the analysis image, the face crop when
// it has one, then its crops.
std::size_t capturedBytes(const CapturedFrame& frame);
// Where its crops start.
std::size_t capturedCropsOffset(const CapturedFrame& frame);

}  // namespace fx
