// Pictures for the analysis tests, prepared on the CPU the way the GL side
// hands them to the worker: an analysis image area-averaged from a picture,
// RGBA with rows bottom to top, optionally followed by a 128 x 128 face crop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "subject/captured_frame.h"
#include "subject/face_search.h"

namespace fx::test {

// 8-bit RGB, rows top first, as in picture files.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// A picture of the source tree (path relative to its root); empty when it
// cannot be read.
RgbPicture loadSourcePicture(const std::string& relativePath);

// The built-in demo picture, read once; a benchmark cannot run without it, so
// a missing file ends the program with a message naming it.
const RgbPicture& demoPictureForBenchmark(const char* program);

// The picture centred in a frame `width` pixels wide, with grey bars beside it.
RgbPicture pillarbox(const RgbPicture& p, int width, std::uint8_t grey);

// The picture reduced to width x height by an area average, as opaque RGBA
// bytes, bottom row first.
std::vector<std::uint8_t> analysisImage(const RgbPicture& p, int width, int height);

// Appends the 128 x 128 crop of `region` (picture coordinates, y up), bottom
// row first. Each crop pixel averages 4 x 4 samples of its footprint; samples
// beyond the picture repeat its edge.
void appendFaceCrop(const RgbPicture& p, const FaceRegion& region, std::vector<std::uint8_t>& frame);
// The same for a size x size crop of any region (the people search's crops).
void appendCrop(const RgbPicture& p, float x0, float y0, float width, float height, int size,
                std::vector<std::uint8_t>& frame);

// The network that takes an analysis image of this many rows: the wide one at
// its own height, else the square one (a height neither takes then fails its
// buffer check, as the analyser must).
inline SegmentationNetwork networkForRows(int rows) {
  return rows == segmentationSize(SegmentationNetwork::Wide).height ? SegmentationNetwork::Wide
                                                                    : SegmentationNetwork::Square;
}

// The record of a width x height analysis image captured for the network of
// its rows, with the face crop of `region` after it when `face`.
inline CapturedFrame capturedFrame(int width, int height, bool face = false, const FaceRegion& region = {},
                                   bool squareWhenWideFindsNobody = false) {
  CapturedFrame frame;
  frame.network = networkForRows(height);
  frame.width = width;
  frame.height = height;
  frame.face = face;
  frame.faceRegion = region;
  frame.squareWhenWideFindsNobody = squareWhenWideFindsNobody;
  return frame;
}

}  // namespace fx::test
