// Cost of the per-frame analysis around the network runs (network input,
// blending, components, histograms, head, mask bytes; face input and search)
// against the network runs themselves, at both analysis sizes, on the demo
// picture and the masks the networks make of it. Also whole analysed frames,
// which bound the frame rate of one worker. Run: fx_subject_bench (not part
// of ctest); on a shared machine compare the _min rows of
// --benchmark_repetitions=10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "nn/models/models.h"
#include "nn/network.h"
#include "subject/frame_analysis.h"
#include "subject/people_analysis.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

const test::RgbPicture& demo() { return test::demoPictureForBenchmark("fx_subject_bench"); }

// Around the face network the crop shows the face, as the tracking keeps it.
const FaceRegion kFaceRegion{0.27f, 0.6f, 0.35f, 0.35f};

// One analysis frame of the demo with what the networks make of it.
struct Prepared {
  int32_t width = 256;
  int32_t height;
  std::vector<std::uint8_t> frame;
  std::vector<float> input;
  std::vector<float> networkMask;
  std::vector<float> mirroredMask;  // of the picture mirrored: a different next frame
  std::vector<std::uint8_t> crop;
  std::vector<float> faceScores;
  std::vector<float> faceRegressors;

  explicit Prepared(int32_t h) : height(h) {
    frame = test::analysisImage(demo(), width, height);
    const size_t n = static_cast<size_t>(width) * height;
    input.resize(n * 3);
    fillSegmentationInput(frame.data(), width, height, input.data());
    Network net;
    if (!net.load(height == 144 ? models::segmentationWide : models::segmentationSquare)) std::abort();
    std::copy(input.begin(), input.end(), net.buffer(net.inputIndex()));
    net.run();
    const float* mask = net.buffer(net.outputIndex());
    networkMask.assign(mask, mask + n);
    std::vector<std::uint8_t> mirrored = frame;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width / 2; ++x) {
        for (int32_t k = 0; k < 4; ++k) {
          std::swap(mirrored[(static_cast<size_t>(y) * width + x) * 4 + k],
                    mirrored[(static_cast<size_t>(y) * width + width - 1 - x) * 4 + k]);
        }
      }
    }
    fillSegmentationInput(mirrored.data(), width, height, net.buffer(net.inputIndex()));
    net.run();
    mirroredMask.assign(mask, mask + n);

    test::appendFaceCrop(demo(), kFaceRegion, crop);
    Network face;
    if (!face.load(models::faceDetection)) std::abort();
    fillFaceInput(crop.data(), face.buffer(face.inputIndex()));
    face.run();
    const float* scores = face.buffer(face.output2Index());
    const float* regressors = face.buffer(face.outputIndex());
    faceScores.assign(scores, scores + kFaceAnchorCount);
    faceRegressors.assign(regressors, regressors + kFaceAnchorCount * kFaceRegressorsPerAnchor);
  }
};

const Prepared& prepared(int64_t height) {
  static const Prepared wide(144);
  static const Prepared square(256);
  return height == 144 ? wide : square;
}

// The minimum over repetitions: what the code costs when nothing else runs.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Everything the segmentation adds to its network run, as the analyser runs
// it on every frame, blending against a previous mask that differs (a
// converged mask would let the blending skip real work). Second argument:
// with the network input (1) or, as counted against the network time, only
// what follows the run (0).
void BM_AroundSegmentation(benchmark::State& state) {
  const Prepared& p = prepared(state.range(0));
  const bool withInput = state.range(1) != 0;
  SegmentationScratch scratch;
  std::vector<float> input(p.input);
  std::vector<std::uint8_t> bytes(p.networkMask.size());
  SubjectResult result;
  blendMask(p.networkMask.data(), p.width, p.height, scratch);
  bool mirrored = true;
  int32_t transparent = 0;
  for (auto _ : state) {
    if (withInput) transparent = fillSegmentationInput(p.frame.data(), p.width, p.height, input.data());
    result.maskMotion =
        blendMask((mirrored ? p.mirroredMask : p.networkMask).data(), p.width, p.height, scratch);
    mirrored = !mirrored;
    measureSubject(input.data(), p.width, p.height, transparent, scratch, result);
    maskToBytes(scratch.mask.data(), p.width, p.height, bytes.data());
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.networkMask.size()));
}
BENCHMARK(BM_AroundSegmentation)
    ->ArgsProduct({{144, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

// The same split into its steps, to see where the time goes.
void BM_SegmentationStep(benchmark::State& state) {
  const Prepared& p = prepared(state.range(0));
  const int64_t step = state.range(1);
  SegmentationScratch scratch;
  std::vector<float> input(p.input);
  std::vector<std::uint8_t> bytes(p.networkMask.size());
  SubjectResult result;
  blendMask(p.networkMask.data(), p.width, p.height, scratch);
  bool mirrored = true;
  for (auto _ : state) {
    switch (step) {
      case 0: benchmark::DoNotOptimize(fillSegmentationInput(p.frame.data(), p.width, p.height, input.data())); break;
      case 1:
        benchmark::DoNotOptimize(
            blendMask((mirrored ? p.mirroredMask : p.networkMask).data(), p.width, p.height, scratch));
        mirrored = !mirrored;
        break;
      case 2: benchmark::DoNotOptimize(measureSubject(input.data(), p.width, p.height, 0, scratch, result)); break;
      default: maskToBytes(scratch.mask.data(), p.width, p.height, bytes.data()); break;
    }
    benchmark::ClobberMemory();
  }
  static const char* const kNames[] = {"input", "blend", "metrics", "bytes"};
  state.SetLabel(kNames[step < 3 ? step : 3]);
}
BENCHMARK(BM_SegmentationStep)
    ->ArgsProduct({{144, 256}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

void BM_AroundFaceNetwork(benchmark::State& state) {
  const Prepared& p = prepared(256);
  std::vector<float> anchors(kFaceAnchorCount * 2);
  models::faceAnchors(anchors.data());
  std::vector<float> input(kFaceCropSize * kFaceCropSize * 3);
  SubjectResult result;
  for (auto _ : state) {
    fillFaceInput(p.crop.data(), input.data());
    searchFace(p.faceScores.data(), p.faceRegressors.data(), anchors.data(), kFaceRegion, result);
    benchmark::DoNotOptimize(input.data());
    benchmark::DoNotOptimize(result);
  }
  if (!result.hasFace) state.SkipWithError("no face in the crop");
}
BENCHMARK(BM_AroundFaceNetwork)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

// Argument: 144 and 256 for the segmentation networks, 128 for the face network.
void BM_NetworkRun(benchmark::State& state) {
  const int64_t size = state.range(0);
  Network net;
  const ModelDesc& desc =
      size == 128 ? models::faceDetection : size == 144 ? models::segmentationWide : models::segmentationSquare;
  if (!net.load(desc)) {
    state.SkipWithError("model refused");
    return;
  }
  if (size == 128) {
    fillFaceInput(prepared(256).crop.data(), net.buffer(net.inputIndex()));
  } else {
    const std::vector<float>& input = prepared(size).input;
    std::copy(input.begin(), input.end(), net.buffer(net.inputIndex()));
  }
  for (auto _ : state) {
    net.run();
    benchmark::ClobberMemory();
  }
  state.SetLabel(size == 128 ? "face" : size == 144 ? "wide segmentation" : "square segmentation");
}
BENCHMARK(BM_NetworkRun)->Arg(144)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// Whole analysed frames, as a worker runs them; second argument: with a face
// crop (and a person, so the face network runs too).
void BM_AnalyseFrame(benchmark::State& state) {
  const int32_t height = static_cast<int32_t>(state.range(0));
  const bool face = state.range(1) != 0;
  std::vector<std::uint8_t> frame = prepared(height).frame;
  if (face) test::appendFaceCrop(demo(), kFaceRegion, frame);
  FrameAnalyser analyser;
  SubjectResult result;
  std::vector<std::uint8_t> bytes;
  analyser.analyse(test::capturedFrame(256, height, face, kFaceRegion), frame.data(), frame.size(), result, bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyser.analyse(test::capturedFrame(256, height, face, kFaceRegion), frame.data(),
                                              frame.size(), result, bytes));
  }
  if (face && !result.hasFace) state.SkipWithError("no face in the crop");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyseFrame)
    ->ArgsProduct({{144, 256}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);

// A 1920 x 1080 picture of `people` copies of the demo's astronaut side by
// side on grey, each a third of the picture high (people at a distance), as
// the capture sees it: the wide analysis image, and the plan's crops.
constexpr FaceRegion kStreetFace{0.4f, 0.5f, 0.1f, 0.18f};
struct Street {
  test::RgbPicture picture;
  std::vector<std::uint8_t> image;
  explicit Street(int people) {
    picture.width = 1920;
    picture.height = 1080;
    picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 110);
    const int side = picture.height / 3;
    for (int k = 0; k < people; ++k) {
      const int x0 = (k + 1) * picture.width / (people + 1) - side / 2;
      const int y0 = picture.height / 2 - side / 2 + (k % 2) * side / 3;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const std::uint8_t* s = &demo().rgb[(static_cast<size_t>(y * demo().height / side) * demo().width +
                                               x * demo().width / side) * 3];
          std::copy(s, s + 3, &picture.rgb[(static_cast<size_t>(y0 + y) * picture.width + x0 + x) * 3]);
        }
      }
    }
    const PixelSize wide = segmentationSize(SegmentationNetwork::Wide);
    image = test::analysisImage(picture, wide.width, wide.height);
  }
  // The analysis image followed by a face crop and the crops of `plan`.
  void frame(const CropPlan& plan, std::vector<std::uint8_t>& out) const {
    out = image;
    test::appendFaceCrop(picture, kStreetFace, out);
    for (int32_t j = 0; j < plan.count; ++j) {
      const CropRect& r = plan.jobs[j].rect;
      test::appendCrop(picture, r.x0, r.y0, r.width, r.height, kCropSide, out);
    }
  }
};

// The worker's time per analysed frame of a 1920 x 1080 picture with people
// searched for and zoomed on (the Person Key's analysis): the whole-frame
// pass, the face network (on a crop without a face), the crops of the budget through the square network
// and the composed frame mask. Argument: people in the picture. The crops are
// prepared outside the timing (the GPU captures them).
void BM_WorkerFrame1080p(benchmark::State& state) {
  const Street street(static_cast<int>(state.range(0)));
  const PixelSize wide = segmentationSize(SegmentationNetwork::Wide);
  FrameAnalyser analyser;
  PeopleAnalyser people;
  const PeopleSearch wanted{true, true};
  SubjectResult result;
  std::vector<std::uint8_t> frame, base, mask;
  int32_t maskWidth = 0, maskHeight = 0;
  const CapturedFrame captured = test::capturedFrame(wide.width, wide.height, true, kStreetFace, true);
  const auto analyse = [&](const CropPlan& plan) {
    analyser.analyse(captured, frame.data(), frame.size(), result, base);
    people.analyse(frame.data() + street.image.size() + kFaceCropBytes, plan, &analyser.squareNetwork(), base.data(), wide.width,
                   wide.height, 1920, 1080, analyser.motion(), wanted, mask, maskWidth, maskHeight);
  };
  // Until every tile was searched and the people are followed.
  for (int i = 0; i < 12; ++i) {
    const CropPlan plan = people.nextPlan();
    street.frame(plan, frame);
    analyse(plan);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const CropPlan plan = people.nextPlan();
    street.frame(plan, frame);
    state.ResumeTiming();
    analyse(plan);
  }
  state.counters["followed"] = people.tracks().count();
  state.counters["crops"] = people.nextPlan().count;
}
BENCHMARK(BM_WorkerFrame1080p)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);

}  // namespace
}  // namespace fx

BENCHMARK_MAIN();
