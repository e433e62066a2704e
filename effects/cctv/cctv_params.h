// The CCTV effect's eight parameter rows, in the order of the values the host
// hands the effect and of the shader array uP.
#pragma once
#include "fx/effect_desc.h"

namespace fx {

enum CctvParam : int {
  kCctvPixelSize = 0,  // "Pixel Size": camera pixel size (capture pass)
  kCctvGhosting = 1,   // "Ghosting": ghost trail of earlier camera pictures (capture pass)
  kCctvColorCast = 2,  // "Color Cast": palette grade amount (look)
  kCctvNoise = 3,      // "Noise": sensor noise amount (look)
  kCctvRaster = 4,     // "Raster": raster lines and rolling bar depth (look)
  kCctvVignette = 5,   // "Vignette": vignette depth (look)
  kCctvFrameRate = 6,  // "Frame Rate": camera picture rate and noise rate, 6..60 per second
  kCctvScanlines = 7,  // "Scanlines": fine vertical stripe depth (look)
  kCctvParamCount = 8,
};

extern const ParamDef kCctvParams[kCctvParamCount];

}  // namespace fx
