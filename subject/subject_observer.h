// Hooks for tools and tests that want to see what the analysis sees. Null in
// the plugins, where it costs one pointer test per hand-over and result.
#pragma once
#include <cstdint>

#include "fx/subject_state.h"
#include "subject/face_search.h"

namespace fx {

class SubjectObserver {
 public:
  virtual ~SubjectObserver() = default;
  // GL thread, when a readback is handed to the worker: the analysis image
  // (RGBA, rows bottom to top) followed, when face is set, by the
  // kFaceCropSize square crop of faceRegion. analysisFrame counts the frames
  // handed over, from 0.
  virtual void frameHandedOver(std::uint64_t analysisFrame, const std::uint8_t* bytes, int width, int height, bool face,
                               const FaceRegion& faceRegion) {
    (void)analysisFrame, (void)bytes, (void)width, (void)height, (void)face, (void)faceRegion;
  }
  // Worker thread, as a result is published: its mask bytes (rows bottom to
  // top). Must not call back into the subject.
  virtual void resultPublished(std::uint64_t analysisFrame, const SubjectResult& result, const std::uint8_t* mask,
                               int width, int height) {
    (void)analysisFrame, (void)result, (void)mask, (void)width, (void)height;
  }
};

}  // namespace fx
