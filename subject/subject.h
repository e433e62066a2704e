// Person and face analysis for effects whose descriptor asks for it.
//
// Two halves. On the GL thread (update, once per effect frame) the picture is
// downsampled on the GPU into a small analysis image (plus a 128x128 crop
// around the face when asked), read back asynchronously through pixel-pack
// buffers polled with fences, and handed to a worker thread; the worker's
// newest mask and result are taken over, the state effects read is smoothed
// towards the result, and a refined mask at output resolution is drawn. The
// worker thread runs the built-in networks on the CPU (subject/frame_analysis.h)
// and publishes one result per analysed frame. The two meet in single-slot
// mailboxes under one mutex; the GL thread never waits on the worker, it
// polls. The worker never touches GL.
//
// Files: subject.cpp (lifecycle and the update's order of steps),
// gpu_stages.cpp (programs and the capture), readback.cpp (slots, fences and
// the hand-over), mask_refine.cpp (take-over, smoothing, refined mask),
// worker.cpp (the thread and the exchange).
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "fx/frame.h"
#include "fx/subject_state.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl.h"
#include "gl/program.h"
#include "gl/target.h"
#include "gl/texture.h"
#include "subject/face_search.h"
#include "subject/subject_params.h"

namespace fx {

// Pins the plugin's own module once per process, so that the host cannot
// unload its code while an analysis worker still runs it. A failure is logged
// once; the worker starts anyway.
void pinModule();

// Hooks for tools and tests that want to see what the analysis sees. Null in
// the plugins, where it costs one pointer test per hand-over and result.
class SubjectObserver {
 public:
  virtual ~SubjectObserver() = default;
  // GL thread, when a readback is handed to the worker: the analysis image
  // (RGBA, rows bottom to top) followed, when face is set, by the 128x128
  // crop of faceRegion. analysisFrame counts the frames handed over, from 0.
  virtual void frameHandedOver(std::uint64_t analysisFrame, const std::uint8_t* bytes, int width, int height,
                               bool face, const FaceRegion& faceRegion) {
    (void)analysisFrame, (void)bytes, (void)width, (void)height, (void)face, (void)faceRegion;
  }
  // Worker thread, as a result is published: its mask bytes (rows bottom to
  // top). Must not call back into the subject.
  virtual void resultPublished(std::uint64_t analysisFrame, const SubjectResult& result, const std::uint8_t* mask,
                               int width, int height) {
    (void)analysisFrame, (void)result, (void)mask, (void)width, (void)height;
  }
};

class Subject {
 public:
  // Starts no thread and touches no GL.
  Subject();
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  // Stops and joins the worker (GL objects must have been released by deinitGL).
  ~Subject();

  // Makes the subject's programs, textures and readback buffers (context
  // current). defaultMask is the owner's 1x1 white texture, the mask whenever
  // no person is separated; the owner keeps it alive until deinitGL(). False
  // when a program failed to build; updates then do nothing.
  bool initGL(GLuint defaultMask);
  // Once per effect frame on the GL thread, for effects that use the
  // analysis. Leaves the frame's output framebuffer bound and blending off,
  // except in "Whole Frame", where it draws and binds nothing.
  void update(const Frame& frame, const SubjectSettings& settings);
  // Stops the worker and releases every GL object of the subject (context
  // current); harmless when nothing exists. The next update after a new
  // initGL starts a fresh worker.
  void deinitGL();

  // The refined mask (R8, output-mask size) when it exists, else the default
  // mask.
  GLuint maskTexture() const { return maskTarget_.texture.id != 0 ? maskTarget_.texture.id : defaultMask_; }
  const SubjectState& state() const { return state_; }

  // The latest take-over, for tools: how many results were taken over so far,
  // and the analysis frame and size of the newest one.
  struct TakeOver {
    std::uint64_t count = 0;
    std::uint64_t analysisFrame = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  const TakeOver& lastTakeOver() const { return takeOver_; }
  // The refined mask target (for tools that read it back).
  const Target& refinedMask() const { return maskTarget_; }

  // Not owned; set before the first update and kept until deinitGL.
  void setObserver(SubjectObserver* observer) { observer_ = observer; }

  // ---- Seams for tests. ----
  // Hands a frame to the exchange as a finished readback would, starting the
  // worker if none runs. False when the exchange is not idle or no worker
  // could be started. bytes: the analysis image (and crop) as above.
  bool submitFrameForTesting(const std::uint8_t* bytes, std::size_t size, int width, int height, bool face,
                             const FaceRegion& faceRegion);
  // Waits (test threads only: the GL thread never waits) until more than
  // `results` results have been published or the worker is idle with nothing
  // pending; true when a new result arrived within the timeout.
  bool waitForResultForTesting(std::uint64_t results, double timeoutSeconds);
  // The worker's newest published result, its mask bytes and counters, read
  // under the mutex.
  struct Published {
    SubjectResult result;
    std::vector<std::uint8_t> mask;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t sequence = 0;
    FaceRegion faceRegion;
  };
  Published publishedForTesting();
  // Results published so far (allocates nothing).
  std::uint64_t resultsPublishedForTesting();
  // Where the next face crop is taken (until the worker publishes a person).
  void setFaceRegionForTesting(const FaceRegion& region);
  // The next analysed frame throws inside the analysis.
  void failNextFrameForTesting() { failNextFrame_.store(true); }
  // The next `count` thread starts fail as if the system refused a thread.
  void failThreadStartsForTesting(int count) { threadStartFailures_ = count; }
  bool workerRunningForTesting() const { return worker_.joinable(); }
  bool workerBusyForTesting();
  // While held, finished readbacks stay in their slots (the capture gate and
  // the slots can then be seen without the worker taking frames).
  void holdReadbacksForTesting(bool hold) { holdReadbacks_ = hold; }
  // Analysis frames captured since construction.
  std::uint64_t capturesForTesting() const { return captures_; }
  // Every GL name the subject holds now (programs, textures, framebuffers,
  // buffers, the vertex array), for tests that check nothing outlives deinitGL.
  struct GlNames {
    std::vector<GLuint> programs, textures, framebuffers, buffers, vertexArrays;
  };
  GlNames glNamesForTesting() const;
  // Forgets that the once-per-process exception message was logged.
  static void resetExceptionLogForTesting();

 private:
  static constexpr int kSlotCount = 3;
  static constexpr int kFaceSide = 128;

  // One asynchronous readback in flight.
  struct ReadbackSlot {
    GLuint buffer = 0;
    GLsync fence = nullptr;  // null: the slot is free
    std::int32_t width = 0;
    std::int32_t height = 0;
    FaceRegion faceRegion;
    bool face = false;
  };

  // The frame waiting for the worker, filled on the GL thread.
  struct PendingFrame {
    std::vector<std::uint8_t> bytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool face = false;
    FaceRegion faceRegion;
    std::uint64_t analysisFrame = 0;
  };

  // GL thread (gpu_stages.cpp, readback.cpp, mask_refine.cpp).
  void collectReadbacks();
  bool handOver(ReadbackSlot& slot);
  void capture(const Frame& frame, const SubjectSettings& settings, int slot);
  void takeOverResult(double time);
  void drawRefinedMask(const Frame& frame, const SubjectSettings& settings, int maskWidth, int maskHeight);
  bool drawCellTable(const Frame& frame);
  void releaseSlots();

  // Worker (worker.cpp).
  void startWorker();
  void workerMain();
  void stopWorker();

  // GL objects, made by initGL and released by deinitGL.
  Program downProgram_;    // "subject-down"
  Program refineProgram_;  // "subject-refine"
  Program alphaProgram_;   // "subject-alpha"
  Program cellsProgram_;   // "subject-cells"
  FullscreenTriangle triangle_;
  Target analysisTarget_;  // RGBA8, analysis size
  Target faceTarget_;      // RGBA8, 128x128
  Target maskTarget_;      // R8, output-mask size: the refined mask
  Target cellsTarget_;     // RGBA32F, raw mask size + 4: what the refine pass reads per cell
  Texture rawMask_;        // R8, the worker's mask at the size of the newest result
  GLuint defaultMask_ = 0;  // the owner's white texture
  std::array<ReadbackSlot, kSlotCount> slots_;
  double lastCaptureTime_ = -1.0;
  bool ready_ = false;
  std::int32_t analysisWidth_ = 256;
  std::int32_t analysisHeight_ = 144;
  std::uint64_t framesHandedOver_ = 0;
  std::uint64_t captures_ = 0;
  bool holdReadbacks_ = false;

  // The worker thread; started and joined on the GL thread only.
  std::thread worker_;
  int threadStartFailures_ = 0;
  bool threadFailureLogged_ = false;
  std::atomic<bool> failNextFrame_{false};
  // Set on the GL thread while no worker runs; the thread start publishes it
  // to the worker.
  SubjectObserver* observer_ = nullptr;

  // The exchange: every member below is read and written under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  bool framePending_ = false;
  bool workerBusy_ = false;
  PendingFrame pending_;
  std::vector<std::uint8_t> maskBytes_;  // the newest mask, rows bottom to top
  std::int32_t maskWidth_ = 0;
  std::int32_t maskHeight_ = 0;
  SubjectResult published_;
  std::uint64_t publishedFrame_ = 0;  // analysis frame of published_
  std::uint64_t resultSequence_ = 0;
  FaceRegion faceRegion_;  // where the next face crop is taken
  float frameAspect_ = 16.0f / 9.0f;

  // GL thread: what effects read.
  std::uint64_t uploadedSequence_ = 0;
  SubjectResult target_;
  SubjectState state_;
  TakeOver takeOver_;
};

}  // namespace fx
