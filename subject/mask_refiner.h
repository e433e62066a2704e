// The refined mask: the worker's mask, uploaded into the raw mask texture, is
// drawn at output resolution every update, guided by the live picture through
// a per-cell table ("subject-cells", then "subject-refine") and softened by
// "Edge Soft"; or the input's own alpha ("subject-alpha"); or cleared, as the
// mask source says. Redrawn every update because it follows the live picture
// between analysed frames. GL thread only.
#pragma once
#include <cstdint>

#include "fx/frame.h"
#include "fx/subject_state.h"
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"
#include "gl/target.h"
#include "gl/texture.h"
#include "subject/mask_velocity.h"
#include "subject/subject_params.h"
#include "subject/subject_sizes.h"

namespace fx {

// Where the refined mask comes from.
enum class MaskSource { Clear, Network, Alpha };

// The source for a "Person" mode: the input's alpha, the network mask, or,
// while no result was taken over, nothing at all.
MaskSource maskSource(PersonMode mode, const SubjectState& state);

class MaskRefiner {
 public:
  // Builds "subject-refine", "subject-alpha" and "subject-cells" and makes an
  // empty raw mask at the wide analysis size (context current). False when a
  // program failed; a raw mask that cannot be made shows later as no data.
  bool initGL();
  // Draws the network and the alpha paths once, at 1x1, from pictureStandIn
  // (RGBA8, linear, clamped, as host pictures come) and the empty raw mask,
  // so the driver compiles "subject-cells", "subject-refine" and
  // "subject-alpha" now rather than on the frame that takes the first result
  // over. The refined mask is released again; the cell table stays at the
  // raw mask's size. Leaves a framebuffer bound that the caller restores.
  void warmUp(const FullscreenTriangle& triangle, GLuint pictureStandIn);
  // Releases every program, texture and target; harmless when nothing exists.
  void release();

  // Uploads a worker mask (R8 bytes, rows bottom to top), re-making the raw
  // mask texture when its size differs, with the person's velocity from the
  // mask's capture on.
  void uploadRawMask(const std::uint8_t* bytes, std::int32_t width, std::int32_t height, const MaskVelocity& velocity);
  // Draws the refined mask at maskSize from `source`, the network mask moved
  // on along its velocity to clock time `clock`. Leaves blending off, no
  // program and no texture on units 0 and 1; when the target cannot be made
  // it binds the output framebuffer and draws nothing.
  void draw(const Frame& frame, MaskSource source, float edgeSoftness, PixelSize maskSize,
            const FullscreenTriangle& triangle, double clock);
  // Drops the refined mask ("Whole Frame": effects get the default mask).
  void releaseRefined() { refined_.release(); }

  // R8, output-mask size; not usable before the first draw.
  const Target& refined() const { return refined_; }
  // The velocity that came with the raw mask.
  const MaskVelocity& velocity() const { return velocity_; }

 private:
  bool drawCellTable(const Frame& frame, const FullscreenTriangle& triangle, double clock);

  Program refineProgram_;  // "subject-refine"
  Program alphaProgram_;   // "subject-alpha"
  Program cellsProgram_;   // "subject-cells"
  Texture rawMask_;        // R8, the worker's mask at the size of the newest result
  Target cells_;           // RGBA16F, raw mask size + 4: what the refine pass reads per cell
  Target refined_;         // R8, output-mask size
  MaskVelocity velocity_;  // of the raw mask
  float shifts_[kMaskShiftFloats] = {};  // "uShift" of this draw

  friend class SubjectTestPeer;
};

}  // namespace fx
