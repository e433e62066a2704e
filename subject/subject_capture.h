// The capture of one analysis frame on the GPU: "subject-down" reduces the
// picture to the analysis image of the chosen network and, when asked, to the
// kFaceCropSize square crop around the face, each into a target of its own
// that the readback ring then reads. GL thread only.
#pragma once
#include <cstdint>

#include "fx/frame.h"
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"
#include "gl/target.h"
#include "subject/face_search.h"
#include "subject/search_schedule.h"
#include "subject/subject_sizes.h"

namespace fx {

class SubjectCapture {
 public:
  // Builds "subject-down" (context current); false when it failed.
  bool initGL();
  // Draws "subject-down" once from pictureStandIn (RGBA8, linear, clamped,
  // as host pictures come) into a scratch RGBA8 target that is released
  // again, so the driver compiles the program now rather than at the first
  // capture. Leaves blending off and a framebuffer bound that the caller
  // restores; no program and no texture on unit 0.
  void warmUp(const FullscreenTriangle& triangle, GLuint pictureStandIn);
  // Releases the program and both targets; harmless when nothing exists.
  void release();

  // Draws the frame's input into the analysis image (analysisSize) and, when
  // face is set, the crop of faceRegion. False, with nothing drawn, when a
  // target cannot be made. Leaves blending off, "subject-down" in use and a
  // capture target bound.
  bool draw(const Frame& frame, PixelSize analysisSize, bool face, const FaceRegion& faceRegion,
            const FullscreenTriangle& triangle);

  // Draws the plan's crops from the frame's full-resolution input, each
  // kCropSide square, one above the other into the crops target (crop i in
  // rows i * kCropSide up). Call after draw(); false, with nothing drawn,
  // when the target cannot be made. Leaves the crops target bound.
  bool drawCrops(const Frame& frame, const CropPlan& plan, const FullscreenTriangle& triangle);

  GLuint analysisFramebuffer() const { return analysis_.framebuffer; }
  GLuint cropsFramebuffer() const { return crops_.framebuffer; }
  GLuint faceFramebuffer() const { return face_.framebuffer; }
  // Frames drawn since construction.
  std::uint64_t count() const { return count_; }

 private:
  Program program_;  // "subject-down"
  Target analysis_;  // RGBA8, analysis size
  Target face_;      // RGBA8, kFaceCropSize square
  Target crops_;     // RGBA8, kCropSide x (kCropSide * kCropRunsPerFrame), made at the first crops
  std::uint64_t count_ = 0;

  friend class SubjectTestPeer;
};

}  // namespace fx
