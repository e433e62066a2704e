// Person segmentation of one analysis frame, around the network run: the
// network input made from the analysis image, then from the network's mask the
// temporal blending, the largest person, the head, the luma ranges and the
// mask bytes for the GL thread.
//
// Plain functions over arrays the worker owns, so they run the same on crafted
// masks as on network output. Every array is in picture order unless it says
// otherwise: row 0 at the top, index = row * width + column.
#pragma once
#include <cstdint>
#include <vector>

#include "fx/subject_state.h"

namespace fx {

constexpr int32_t kLumaBins = 64;

// Whether `pixels` person pixels of an image of `imagePixels` make a person
// the analysis counts: more than 1/400 of the picture. Fewer are stray
// pixels, saying nothing about a person or its exposure.
constexpr bool countsAsPerson(std::int64_t pixels, std::int64_t imagePixels) {
  return pixels > imagePixels / 400;
}

// A row's maximal stretch of person pixels, columns first..last.
struct PersonRun {
  int32_t row;
  int32_t first;
  int32_t last;
  int32_t label;  // component, from 1; 0 until the flood fill reaches it
};

// The worker's segmentation arrays, kept from frame to frame so that a stable
// analysis size allocates nothing. A new worker starts with a fresh one, so
// its first mask is never blended with an older worker's.
struct SegmentationScratch {
  std::vector<float> mask;          // this frame's mask after temporal blending
  std::vector<float> previousMask;  // the blended mask of the last frame that got that far
  // The size previousMask was recorded at; 0 x 0 before the first frame. Kept
  // with the mask itself: a frame that fails after recording its mask must
  // not leave a size behind that no longer matches the array.
  int32_t previousWidth = 0;
  int32_t previousHeight = 0;
  // The person pixels (mask >= 0.5) as runs, a run being a row's maximal
  // stretch of them; components are labelled run by run.
  std::vector<PersonRun> runs;         // row by row, left to right
  std::vector<int32_t> rowRuns;        // index of each row's first run, then the run count
  std::vector<int32_t> stack;          // flood fill: runs still to visit
  std::vector<std::uint8_t> rowCodes;  // one row's pixels: luma bin, and whether a person pixel
  int32_t frameHistogram[kLumaBins] = {};   // luma of all pixels
  int32_t personHistogram[kLumaBins] = {};  // luma of the pixels with mask >= 0.5
};

// Writes the segmentation network input (width * height * 3 floats, NHWC,
// R/255, G/255, B/255) from RGBA bytes stored bottom row first, so tensor
// row 0 is the top of the picture. Returns the number of pixels whose alpha
// is below 128.
int32_t fillSegmentationInput(const std::uint8_t* rgba, int32_t width, int32_t height, float* input);

// Takes the network's mask (width * height values) into scratch.mask,
// blended with the previous mask when that was recorded at the same size, and
// records the result, with its size, as the next frame's reference. Returns
// the mask motion: the mean absolute change against the previous mask, 0 when
// nothing was blended.
float blendMask(const float* networkMask, int32_t width, int32_t height, SegmentationScratch& scratch);

// Fills hasPerson, box, head, coverage, inputHasAlpha, personLum and frameLum
// of `result` from scratch.mask as blendMask left it and from the network
// input (luma), and resets the face fields; maskMotion is left alone.
// Without a person, box and head get their defaults. Returns hasPerson.
bool measureSubject(const float* input, int32_t width, int32_t height, int32_t transparentCount,
                    SegmentationScratch& scratch, SubjectResult& result);

// Luma at fraction q of a histogram holding `total` counts: the centre of the
// first bin where the running count reaches the target, 1.0 when it never does.
float lumaPercentile(const int32_t* histogram, int32_t total, double q);

// One byte per pixel, round(255 * clamp(mask, 0, 1)) with halves away from
// zero, written bottom row first like a GL texture.
void maskToBytes(const float* mask, int32_t width, int32_t height, std::uint8_t* bytes);

}  // namespace fx
