// motion_preview: what forward prediction of the mask gains, at analysis
// resolution, on a sequence of frames (a pan from tools/person_key_bench.py).
//
//   motion_preview --frames DIR [--latency N] [--step S] [--skip K] [--blend on|off]
//
// DIR holds 00000.png, 00001.png, ... (any size; reduced to the 256x144 or
// 256x256 analysis image by an area average, as the GPU capture does). The
// worker analyses every S-th frame (default 1: 30 analysed frames a second);
// the mask of frame k is shown at frame k + N (default 2: capture, hand-over,
// take-over). Each shown mask is compared with the settled mask of the frame
// it is shown on (the analysis run on that frame until its temporal blending
// has converged): intersection over union of the pixels >= 128, first as the
// pipeline shows it now (the mask of frame k), then moved forward along the
// motion between frames k - S and k by N / S intervals. Frames before --skip
// (default 10) are left out. --blend off analyses every frame without the
// temporal blending with the previous mask (to see what that blending costs
// in motion). --truth P gives the pan's real speed in frame pixels per frame:
// the mask moved by exactly that is compared too (what a perfect motion
// estimate would give; the rest is the network's own frame-to-frame change).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "subject/frame_analysis.h"
#include "subject/mask_warp.h"
#include "subject/subject_sizes.h"

namespace {

struct Options {
  std::string frames;
  int latency = 2;
  int step = 1;
  int skip = 10;
  bool fresh = false;   // no temporal blending: every frame analysed by a new analyser
  float truth = -1.0f;  // the pan's real speed in frame pixels per frame, when known
};

// The picture reduced to w x h by an area average, RGBA, bottom row first.
std::vector<std::uint8_t> analysisImage(const std::uint8_t* rgb, int pw, int ph, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const int sy0 = y * ph / h, sy1 = std::max((y + 1) * ph / h, sy0 + 1);
    for (int x = 0; x < w; ++x) {
      const int sx0 = x * pw / w, sx1 = std::max((x + 1) * pw / w, sx0 + 1);
      long sum[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += rgb[(static_cast<size_t>(sy) * pw + sx) * 3 + c];
        }
      }
      const long n = static_cast<long>(sy1 - sy0) * (sx1 - sx0);
      // Bottom row first, as GL stores it.
      std::uint8_t* p = &out[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
      p[3] = 255;
    }
  }
  return out;
}

double iou(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  long both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool pa = a[i] >= 128, pb = b[i] >= 128;
    both += pa && pb;
    either += pa || pb;
  }
  return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "motion_preview: %s needs a value\n", argv[i]);
      return 2;
    }
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--frames") {
      o.frames = value;
    } else if (key == "--latency") {
      o.latency = std::atoi(value);
    } else if (key == "--step") {
      o.step = std::atoi(value);
    } else if (key == "--skip") {
      o.skip = std::atoi(value);
    } else if (key == "--truth") {
      o.truth = static_cast<float>(std::atof(value));
    } else if (key == "--blend") {
      o.fresh = std::strcmp(value, "off") == 0;
    } else {
      std::fprintf(stderr, "motion_preview: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (o.frames.empty() || o.latency < 0 || o.step < 1 || o.skip < 0) {
    std::fprintf(stderr,
                 "usage: motion_preview --frames DIR [--latency N>=0] [--step S>=1] [--skip K>=0] [--blend on|off]\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int bad = parse(argc, argv, o)) return bad;

  std::vector<std::vector<std::uint8_t>> images;
  int w = 0, h = 0;
  fx::SegmentationNetwork network = fx::SegmentationNetwork::Wide;
  for (int k = 0;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.png", k);
    int pw = 0, ph = 0, channels = 0;
    stbi_uc* rgb = stbi_load((o.frames + name).c_str(), &pw, &ph, &channels, 3);
    if (!rgb) break;
    // The analysis's own choice of network and image size for the picture.
    network = fx::segmentationNetworkFor(pw, ph);
    w = fx::segmentationSize(network).width;
    h = fx::segmentationSize(network).height;
    images.push_back(analysisImage(rgb, pw, ph, w, h));
    stbi_image_free(rgb);
  }
  if (images.size() < static_cast<size_t>(o.skip + o.latency + o.step + 1)) {
    std::fprintf(stderr, "motion_preview: too few frames in %s (%zu)\n", o.frames.c_str(), images.size());
    return 1;
  }

  const size_t n = static_cast<size_t>(w) * h;
  fx::FrameAnalyser worker;
  fx::MotionEstimator motion;
  fx::SubjectResult result;
  std::vector<std::uint8_t> mask, settled, predicted(n);
  fx::CapturedFrame captured;
  captured.network = network;
  captured.width = w;
  captured.height = h;
  double sumNow = 0.0, sumPredicted = 0.0, minNow = 1.0, minPredicted = 1.0, sumTruth = 0.0;
  int frameWidth = 0;
  {
    int ph = 0, channels = 0;
    stbi_info((o.frames + "/00000.png").c_str(), &frameWidth, &ph, &channels);
  }
  std::vector<std::uint8_t> exact(n);
  int compared = 0, cuts = 0, moved = 0;
  for (size_t k = 0; k + o.latency < images.size(); k += o.step) {
    const std::vector<std::uint8_t>& image = images[k];
    if (o.fresh) {
      fx::FrameAnalyser fresh;
      fresh.analyse(captured, image.data(), image.size(), result, mask);
    } else {
      worker.analyse(captured, image.data(), image.size(), result, mask);
    }
    const fx::MotionEstimate& m = motion.estimate(image.data(), w, h);
    cuts += m.cut;
    if (static_cast<int>(k) < o.skip) continue;
    predictMask(mask.data(), w, h, m, static_cast<float>(o.latency) / static_cast<float>(o.step), predicted.data());

    // The settled mask of the frame the result is shown on.
    fx::FrameAnalyser still;
    const std::vector<std::uint8_t>& shown = images[k + o.latency];
    for (int i = 0; i < 4; ++i) still.analyse(captured, shown.data(), shown.size(), result, settled);

    if (o.truth >= 0.0f) {
      // A pan moves the picture left under the window: content moves by -truth.
      fx::MotionEstimate perfect;
      perfect.valid = true;
      perfect.width = w;
      perfect.height = h;
      perfect.gridColumns = fx::kMotionGridColumns;
      perfect.gridRows = h == 144 ? 4 : 8;
      perfect.global = fx::MotionVector{-o.truth * static_cast<float>(w) / static_cast<float>(frameWidth), 0.0f};
      for (fx::MotionVector& v : perfect.regions) v = perfect.global;
      predictMask(mask.data(), w, h, perfect, static_cast<float>(o.latency), exact.data());
      sumTruth += iou(exact, settled);
    }
    moved += predicted != mask;
    const double now = iou(mask, settled);
    const double ahead = iou(predicted, settled);
    sumNow += now;
    sumPredicted += ahead;
    minNow = std::min(minNow, now);
    minPredicted = std::min(minPredicted, ahead);
    ++compared;
  }
  std::printf(
      "%s: %d frames compared (%dx%d, latency %d, step %d, %d cuts, %d masks moved): IoU as shown %.3f "
      "(min %.3f), predicted %.3f (min %.3f)\n",
      o.frames.c_str(), compared, w, h, o.latency, o.step, cuts, moved, sumNow / compared, minNow,
      sumPredicted / compared, minPredicted);
  if (o.truth >= 0.0f) std::printf("  moved by the real motion: %.3f\n", sumTruth / compared);
  return 0;
}
