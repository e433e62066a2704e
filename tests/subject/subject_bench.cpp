// What the person analysis costs the host's render thread, and how fast and
// how late its results come, with the real worker. Not part of ctest:
//
//   build/<tree>/tests/subject/fx_subject_gl_bench
//
// One benchmark iteration is a run of frames paced at 60 per second of real
// time, as a host draws them (a frame that takes longer delays the next); every fx::Subject::update is finished with
// glFinish and timed, and sorted by what happened in it:
//   update_ms          updates with neither a capture nor a take-over (the
//                      refined mask pass and the fence polls)
//   capture_ms         updates that captured an analysis frame (two small
//                      draws and asynchronous reads on top)
//   takeover_ms        updates that took over a result (one small upload)
//   bypass_ms          a bypass copy of the same output size in the same run
//   analysed_per_s     results taken over per second of the run (real time)
//   readback_frames    frames from a capture to the hand-over of its readback
//                      to the worker (the latest capture before the hand-over)
//   worker_frames      frames from a hand-over to the take-over of its result;
//                      capture to result is the sum of the two
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fx/frame.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "gl/gl_state.h"
#include "gl/target.h"
#include "gl/texture.h"
#include "host/gl_context.h"
#include "plugin/bypass_copy.h"
#include "subject/subject.h"
#include "tests/subject/subject_test_peer.h"
#include "tests/subject/test_pictures.h"

namespace fx {
namespace {

using Clock = std::chrono::steady_clock;

bool glReady() {
  static host::GlContext context;
  static const bool ok = [] {
    std::string error;
    if (!context.create(&error)) std::fprintf(stderr, "no GL: %s\n", error.c_str());
    return context.valid();
  }();
  return ok;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Notes the frame at which each analysis frame is handed over, and how long
// after the latest capture that was.
class HandOvers : public SubjectObserver {
 public:
  void frameHandedOver(std::uint64_t analysisFrame, const std::uint8_t*, int, int, bool, const FaceRegion&) override {
    frameOf[analysisFrame] = currentFrame;
    readbackFrames.push_back(currentFrame - lastCaptureFrame);
  }
  long currentFrame = 0;
  long lastCaptureFrame = 0;
  std::map<std::uint64_t, long> frameOf;
  std::vector<long> readbackFrames;
};

struct Mean {
  double sum = 0.0;
  long count = 0;
  void add(double v) { sum += v, ++count; }
  double value() const { return count ? sum / count : 0.0; }
};

// state.range(0): 0 wide, 1 square (portrait); range(1): face; range(2):
// the output's longer side (1920: 1080p; 640 keeps a software renderer at
// 60 frames per second, so the latency in frames means what it says).
void BM_SubjectUpdate(benchmark::State& state) {
  if (!glReady()) {
    state.SkipWithError("no GL context");
    return;
  }
  const bool square = state.range(0) != 0;
  const bool face = state.range(1) != 0;
  const int longSide = static_cast<int>(state.range(2));
  const int shortSide = longSide * 9 / 16;
  const int width = square ? shortSide : longSide;
  const int height = square ? longSide : shortSide;
  constexpr int kFrames = 240;  // four seconds at 60 per second
  constexpr double kInterval = 1.0 / 60.0;

  // The demo photo stretched over the output, uploaded premultiplied (it is
  // opaque) into a 256x256 texture.
  const test::RgbPicture photo = test::loadSourcePicture("assets/demo.png");
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(photo.width) * photo.height * 4, 255);
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const std::uint8_t* s = &photo.rgb[(static_cast<std::size_t>(photo.height - 1 - y) * photo.width + x) * 3];
      std::copy(s, s + 3, &rgba[(static_cast<std::size_t>(y) * photo.width + x) * 4]);
    }
  }
  Texture input, white;
  Target output;
  const std::uint8_t one = 255;
  input.allocate({photo.width, photo.height, GL_RGBA8}, rgba.data());
  white.allocate({1, 1, GL_R8}, &one);
  output.allocate({width, height, GL_RGBA8});
  FullscreenTriangle triangle;
  triangle.create();
  BypassCopy bypass;
  bypass.initGL();

  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.inputTexture = input.id;
  frame.outputFramebuffer = output.framebuffer;
  frame.deltaTime = kInterval;

  Mean update, capture, takeover, copy, readback, worker;
  double analysedPerSecond = 0.0;
  for (auto _ : state) {
    Subject subject;
    HandOvers handOvers;
    subject.setObserver(&handOvers);
    subject.initGL(white.id);
    SubjectSettings settings;
    settings.mode = PersonMode::AiPerson;
    settings.wantFace = face;
    const Clock::time_point start = Clock::now();
    std::uint64_t results = 0;
    for (long i = 0; i < kFrames; ++i) {
      // Real time between frames, as a host paces them.
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(i * kInterval)));
      handOvers.currentFrame = i;
      settings.clock = i * kInterval;
      const std::uint64_t capturesBefore = SubjectTestPeer(subject).captures();
      const std::uint64_t takenBefore = subject.lastTakeOver().count;
      const Clock::time_point t0 = Clock::now();
      subject.update(frame, settings);
      glFinish();
      const double ms = msSince(t0);
      const bool captured = SubjectTestPeer(subject).captures() != capturesBefore;
      const bool tookOver = subject.lastTakeOver().count != takenBefore;
      if (captured) {
        capture.add(ms);
        handOvers.lastCaptureFrame = i;
      }
      if (tookOver) {
        takeover.add(ms);
        const auto handed = handOvers.frameOf.find(subject.lastTakeOver().analysisFrame);
        if (handed != handOvers.frameOf.end()) worker.add(static_cast<double>(i - handed->second));
      }
      if (!captured && !tookOver) update.add(ms);

      const Clock::time_point t1 = Clock::now();
      bypass.draw(frame, triangle);
      glFinish();
      copy.add(msSince(t1));
      resetGlState();
    }
    results = subject.lastTakeOver().count;
    for (long f : handOvers.readbackFrames) readback.add(static_cast<double>(f));
    analysedPerSecond = static_cast<double>(results) / (msSince(start) / 1000.0);
    subject.deinitGL();
  }
  state.counters["update_ms"] = update.value();
  state.counters["capture_ms"] = capture.value();
  state.counters["takeover_ms"] = takeover.value();
  state.counters["bypass_ms"] = copy.value();
  state.counters["analysed_per_s"] = analysedPerSecond;
  state.counters["readback_frames"] = readback.value();
  state.counters["worker_frames"] = worker.value();

  bypass.deinitGL();
  triangle.destroy();
  input.release();
  white.release();
  output.release();
}

BENCHMARK(BM_SubjectUpdate)
    ->ArgNames({"square", "face", "side"})
    ->ArgsProduct({{0, 1}, {0, 1}, {640, 1920}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace fx

BENCHMARK_MAIN();
