/*
 * Computes expected outputs on flat float vectors laid out row, column, channel, so a value sits
 * at (y * w + x) * c + channel. Conv and depthwise gather: each output starts from its bias, adds
 * the window's inputs that lie inside the picture, then goes through the activation. The
 * transposed form scatters instead, adding each input into kh by kw outputs, and applies no
 * activation. Sizes are not checked, so the caller must pass shapes, weights and windows that
 * agree.
 */
#pragma once

// Naive reference loops for the weighted operations, written straight from
// their definitions: weights are read in their stored order
// ([Cout][kh][kw][Cin] for Conv and TransposedConv, [kh][kw][C] for
// DepthwiseConv) and decoded with the reference binary16 formula, and the
// padding is passed in by the test, computed by hand.

#include <cstdint>
#include <vector>

#include "nn/model_builder.h"

namespace fx::test {

// Codes other than 1 and 2 leave the value unchanged. For example 7.5 stays 7.5 under code 1 and
// becomes 6 under code 2.
inline float referenceActivate(float v, int activation) {
  if (activation == 1) return v > 0.0f ? v : 0.0f;
  if (activation == 2) return v < 0.0f ? 0.0f : (v > 6.0f ? 6.0f : v);
  return v;
}

struct Shape {
  int h;
  int w;
  int c;
};

// Padding below and to the right has no field: the output shape decides how far the window moves,
// and the loops skip whatever falls past the input.
struct Window {
  int kh;
  int kw;
  int strideY;
  int strideX;
  int padTop;
  int padLeft;
};

inline float biasAt(const uint16_t* bias, int k) {
  return bias ? referenceHalf(bias[k]) : 0.0f;
}

// bias may be null (zero bias).
inline std::vector<float> referenceConv(const std::vector<float>& in, Shape is, Shape os, const uint16_t* weights,
                                        const uint16_t* bias, Window win, int activation) {
  // The cast comes first so that the whole product is computed in size_t rather than int.
  std::vector<float> out(static_cast<size_t>(os.h) * os.w * os.c);
  for (int oy = 0; oy < os.h; ++oy) {
    for (int ox = 0; ox < os.w; ++ox) {
      for (int co = 0; co < os.c; ++co) {
        float acc = biasAt(bias, co);
        for (int ky = 0; ky < win.kh; ++ky) {
          // With stride 2 and padTop 1, output row 0 starts at input row -1, which is skipped, and
          // output row 1 starts at input row 1.
          const int iy = oy * win.strideY - win.padTop + ky;
          if (iy < 0 || iy >= is.h) continue;
          for (int kx = 0; kx < win.kw; ++kx) {
            const int ix = ox * win.strideX - win.padLeft + kx;
            if (ix < 0 || ix >= is.w) continue;
            for (int ci = 0; ci < is.c; ++ci) {
              // With a 3x3 kernel and 3 input channels, output channel 1 starts at weight ((1 * 3
              // + 0) * 3 + 0) * 3 = 27.
              const float w = referenceHalf(weights[((co * win.kh + ky) * win.kw + kx) * is.c + ci]);
              acc += in[(iy * is.w + ix) * is.c + ci] * w;
            }
          }
        }
        out[(oy * os.w + ox) * os.c + co] = referenceActivate(acc, activation);
      }
    }
  }
  return out;
}

inline std::vector<float> referenceDepthwise(const std::vector<float>& in, Shape is, Shape os, const uint16_t* weights,
                                             const uint16_t* bias, Window win, int activation) {
  std::vector<float> out(static_cast<size_t>(os.h) * os.w * os.c);
  for (int oy = 0; oy < os.h; ++oy) {
    for (int ox = 0; ox < os.w; ++ox) {
      for (int k = 0; k < os.c; ++k) {
        float acc = biasAt(bias, k);
        for (int ky = 0; ky < win.kh; ++ky) {
          const int iy = oy * win.strideY - win.padTop + ky;
          if (iy < 0 || iy >= is.h) continue;
          for (int kx = 0; kx < win.kw; ++kx) {
            const int ix = ox * win.strideX - win.padLeft + kx;
            if (ix < 0 || ix >= is.w) continue;
            // Output channel k reads input channel k alone, so the input needs at least os.c
            // channels.
            acc += in[(iy * is.w + ix) * is.c + k] * referenceHalf(weights[(ky * win.kw + kx) * os.c + k]);
          }
        }
        out[(oy * os.w + ox) * os.c + k] = referenceActivate(acc, activation);
      }
    }
  }
  return out;
}

// Scatter form without cropping (the output has the full size).
inline std::vector<float> referenceTransposedConv(const std::vector<float>& in, Shape is, Shape os,
                                                  const uint16_t* weights, const uint16_t* bias, int kh, int kw,
                                                  int strideY, int strideX) {
  std::vector<float> out(static_cast<size_t>(os.h) * os.w * os.c);
  // The bias goes in once per output value before scattering; added inside the loops below, it
  // would count again wherever windows overlap.
  for (int p = 0; p < os.h * os.w; ++p) {
    for (int co = 0; co < os.c; ++co) out[p * os.c + co] = biasAt(bias, co);
  }
  for (int iy = 0; iy < is.h; ++iy) {
    for (int ix = 0; ix < is.w; ++ix) {
      for (int ky = 0; ky < kh; ++ky) {
        for (int kx = 0; kx < kw; ++kx) {
          // There is no bounds test here, so os.h must be at least (is.h - 1) * strideY + kh, and
          // likewise for the width: 4 rows with stride 2 and kernel 2 need 8.
          const int oy = iy * strideY + ky;
          const int ox = ix * strideX + kx;
          for (int co = 0; co < os.c; ++co) {
            float d = 0.0f;
            for (int ci = 0; ci < is.c; ++ci) {
              d += in[(iy * is.w + ix) * is.c + ci] * referenceHalf(weights[((co * kh + ky) * kw + kx) * is.c + ci]);
            }
            out[(oy * os.w + ox) * os.c + co] += d;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace fx::test
