// What a captured frame is besides its bytes: the record the GL thread's
// capture fills, the exchange carries to the worker and the analyser reads.
#pragma once
#include <cstdint>

#include "subject/face_search.h"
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
};

}  // namespace fx
