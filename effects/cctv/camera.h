// The camera's own arithmetic: how large one camera pixel is, how many camera
// pixels the picture has, and how long the camera holds a picture. Done in
// 32-bit float on purpose: the truncated sizes depend on it (a 1280x720
// output at "Pixel Size" 0.6 gives 299 columns, not 300), and the same sizes
// must come out on every platform.
#pragma once

namespace fx {

struct CaptureSize {
  int width;
  int height;
};

// Smallest camera image side: keeps the capture target a sensible picture on
// tiny or extremely thin outputs.
constexpr int kMinCaptureSide = 8;

// Size of the camera image for an output of width x height at a "Pixel Size"
// value (0..1). One camera pixel covers 1 + 15 * pixelSize^2 output pixels on
// a 1080-pixel short side, proportionally on other sizes; at or below one
// output pixel the camera works at the output's own size.
CaptureSize cctvCaptureSize(int width, int height, float pixelSize);

// Seconds between two camera pictures at a "Frame Rate" value (0..1): the rate
// runs from 6 to 60 pictures per second.
double cctvCameraInterval(float frameRate);

// Share of the previous camera picture kept in a new one at a "Ghosting"
// value (0..1).
float cctvGhostFactor(float ghosting);

// Number of noise frames the hash wraps at: the hash works on 32-bit floats,
// and an ever-growing index leaves it so few fraction bits that after an hour
// or two of a show the noise turns into a repeating lattice. A sequence of
// random fields repeating after a minute is not seen.
constexpr double kCctvNoiseFrames = 4096.0;

// Index of the sensor-noise field at frame time `time` (seconds) and a
// "Frame Rate" value: the count of camera-rate frames since the time base,
// wrapped at kCctvNoiseFrames. Counted in double: hours into a show a 32-bit
// float time no longer resolves 60 fields per second, and fields repeated.
float cctvNoiseFrame(double time, float frameRate);

}  // namespace fx
