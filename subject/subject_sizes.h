// The sizes the analysis works at, written once: the two segmentation
// networks' input images, the face crop, the bytes of a captured image, and the
// refined mask's size from the output frame's size.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fx {

struct PixelSize {
  int width;
  int height;
};

// Which segmentation network analyses a frame. Each takes the analysis image
// at exactly its own size (kSegmentationSizes), so the kind travels with a
// captured frame from the capture to the worker.
enum class SegmentationNetwork : std::int32_t {
  Wide = 0,    // 256 x 144, for pictures at least 1.3 times wider than high
  Square = 1,  // 256 x 256, for everything else
};
constexpr int kSegmentationNetworkCount = 2;

// The analysis image of each network, indexed by SegmentationNetwork.
constexpr PixelSize kSegmentationSizes[kSegmentationNetworkCount] = {
    {256, 144},  // Wide
    {256, 256},  // Square
};

constexpr PixelSize segmentationSize(SegmentationNetwork network) {
  return kSegmentationSizes[static_cast<int>(network)];
}

// The face crop around where the face is expected, square.
constexpr std::int32_t kFaceCropSize = 128;

// Captured images are RGBA8, rows bottom to top as glReadPixels gives them.
constexpr std::size_t kCapturedBytesPerPixel = 4;
constexpr std::size_t imageBytes(PixelSize size) {
  return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * kCapturedBytesPerPixel;
}
constexpr std::size_t kFaceCropBytes = imageBytes(PixelSize{kFaceCropSize, kFaceCropSize});

// The network for an output of width x height: Wide when its aspect is at
// least 1.3 (in float: exactly 1.3 counts as wide), else Square.
SegmentationNetwork segmentationNetworkFor(int width, int height);

// The analysis image for an output of width x height: the chosen network's size.
inline PixelSize analysisSize(int width, int height) {
  return segmentationSize(segmentationNetworkFor(width, height));
}

// The refined mask: the output's aspect ratio with the longer side at most
// 1280 pixels (1920x1080 -> 1280x720, 1080x1920 -> 720x1280), at least 1x1.
PixelSize outputMaskSize(int width, int height);

}  // namespace fx
