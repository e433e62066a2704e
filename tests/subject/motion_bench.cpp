// Cost of the motion estimate between two analysis images and of moving a
// mask forward along it, at both analysis sizes, on the demo picture panned
// by a few pixels (so the search does real work). Run: fx_subject_motion_bench
// (not part of ctest); on a shared machine compare the _min rows of
// --benchmark_repetitions=10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "subject/mask_warp.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

const test::RgbPicture& demo() { return test::demoPictureForBenchmark("fx_subject_motion_bench"); }

// The demo's analysis image and the same moved right and up by (dx, dy),
// its edge repeated.
struct Pair {
  int32_t width = 256;
  int32_t height;
  std::vector<std::uint8_t> first, second;

  Pair(int32_t h, int32_t dx, int32_t dy) : height(h) {
    first = test::analysisImage(demo(), width, height);
    second.resize(first.size());
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int32_t sx = std::clamp(x - dx, 0, width - 1);
        const int32_t sy = std::clamp(y - dy, 0, height - 1);
        std::copy_n(&first[(static_cast<size_t>(sy) * width + sx) * 4], 4,
                    &second[(static_cast<size_t>(y) * width + x) * 4]);
      }
    }
  }
};

double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Argument: analysis height (144 wide, 256 square).
void BM_MotionEstimate(benchmark::State& state) {
  const Pair pair(static_cast<int32_t>(state.range(0)), 5, 2);
  MotionEstimator estimator;
  estimator.estimate(pair.first.data(), pair.width, pair.height);
  bool second = true;
  for (auto _ : state) {
    const MotionEstimate& m = estimator.estimate((second ? pair.second : pair.first).data(), pair.width, pair.height);
    benchmark::DoNotOptimize(&m);
    second = !second;
  }
  if (!estimator.last().valid) state.SkipWithError("no motion found on the panned demo");
}
BENCHMARK(BM_MotionEstimate)->Arg(144)->Arg(256)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

void BM_PredictMask(benchmark::State& state) {
  const Pair pair(static_cast<int32_t>(state.range(0)), 5, 2);
  MotionEstimator estimator;
  estimator.estimate(pair.first.data(), pair.width, pair.height);
  const MotionEstimate motion = estimator.estimate(pair.second.data(), pair.width, pair.height);
  if (!motion.valid) {
    state.SkipWithError("no motion found on the panned demo");
    return;
  }
  std::vector<std::uint8_t> mask(static_cast<size_t>(pair.width) * pair.height);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> out(mask.size());
  for (auto _ : state) {
    predictMask(mask.data(), pair.width, pair.height, motion, 2.0f, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PredictMask)->Arg(144)->Arg(256)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

}  // namespace
}  // namespace fx

BENCHMARK_MAIN();
