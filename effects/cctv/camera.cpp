#include "effects/cctv/camera.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// Truncates toward zero, never below the smallest camera side. The quotient
// is at most the output side (the divisor is at least 1), but in float it can
// round up to it or past it, and past the int range for the largest sides
// (2^31 - 1 becomes 2^31): then the camera side is the output side itself.
int captureSide(int outputSide, float divisor) {
  const float side = static_cast<float>(outputSide) / divisor;
  const int truncated = side < static_cast<float>(outputSide) ? static_cast<int>(side) : outputSide;
  return std::max(truncated, kMinCaptureSide);
}

}  // namespace

CaptureSize cctvCaptureSize(int width, int height, float pixelSize) {
  // Every step stays in float: a double here would move the truncation edges.
  const float shortSide = static_cast<float>(std::min(width, height));
  const float scale = (15.0f * pixelSize * pixelSize + 1.0f) * shortSide / 1080.0f;
  const float divisor = scale > 1.0f ? scale : 1.0f;
  return CaptureSize{captureSide(width, divisor), captureSide(height, divisor)};
}

double cctvCameraInterval(float frameRate) {
  const float rate = 54.0f * frameRate + 6.0f;
  return 1.0 / static_cast<double>(rate);
}

float cctvGhostFactor(float ghosting) { return ghosting * 0.82f; }

float cctvNoiseFrame(double time, float frameRate) {
  const float rate = 54.0f * frameRate + 6.0f;
  return static_cast<float>(std::fmod(std::floor(time * static_cast<double>(rate)), kCctvNoiseFrames));
}

}  // namespace fx
