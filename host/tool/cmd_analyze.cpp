// fxhost analyze: the framework's person analysis on its own, without a
// plugin. An fx::Subject runs in the tool's GL context and is driven frame by
// frame as the plugin's frame driver drives it: the input uploaded as a host
// uploads it, the frame record filled by the frame driver's own fillFrame
// (plugin/frame_record.h) from the instance clock, the settings made from the
// mode, edge softness and face switch, then update(). Frames are paced in real
// time, so the worker thread analyses at the rate it would in a host. The
// command runs in three steps: the plan (outputs checked, input opened, frame
// count), the frame loop, and the report.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "fx/frame.h"
#include "gl/gl.h"
#include "gl/texture.h"
#include "host/ffgl_host.h"
#include "host/gl_context.h"
#include "host/tool/analysis_json.h"
#include "host/tool/analysis_overlay.h"
#include "host/tool/analysis_recorder.h"
#include "host/tool/clip_io.h"
#include "host/tool/commands.h"
#include "host/tool/input_source.h"
#include "host/tool/pacing.h"
#include "host/tool/person_mode_names.h"
#include "host/tool/session.h"
#include "plugin/clock.h"
#include "plugin/frame_record.h"
#include "subject/subject.h"
#include "subject/subject_params.h"

namespace fx::host {

namespace {

constexpr double kDefaultClipSeconds = 3.0;
// A still runs until this many results were taken over (the first is copied
// whole; the face crop is only taken once a person is known, so the face
// comes with a later one), then a few frames more for the smoothing to
// settle (its time constant is 1/14 s), within a bound.
constexpr std::uint64_t kStillResults = 3;
constexpr long kStillSettleFrames = 10;
constexpr long kStillMaxFrames = 300;
// "Input Alpha" and "Whole Frame" run no network: nothing to wait for.
constexpr long kStillFramesWithoutNetwork = 1;

bool runsNetwork(PersonMode mode) { return mode == PersonMode::Auto || mode == PersonMode::AiPerson; }

// The dump directory, made when missing (its parent must exist).
bool makeDumpDirectory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    reportError("cannot dump into " + dir + ": it is not a directory");
    return false;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    reportError("cannot make the dump directory " + dir + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

std::string numberedName(const char* stem, long number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%04ld.png", stem, number);
  return name;
}

// Rows top to bottom, in place.
void flipGreyRows(std::vector<std::uint8_t>* grey, int width, int height) {
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(grey->begin() + static_cast<long>(top) * width, grey->begin() + static_cast<long>(top + 1) * width,
                     grey->begin() + static_cast<long>(bottom) * width);
}

// The analysis's messages (GL failures, a thread that would not start).
void printAnalysisLog(const char* message) { std::fprintf(stderr, "fxhost: analysis: %s\n", message); }

// Everything one run holds, released in order with the context current.
class AnalyzeRun {
 public:
  explicit AnalyzeRun(bool dump) : recorder_(dump) {}
  ~AnalyzeRun() {
    if (!gl_.valid()) return;
    subject_.deinitGL();  // stops the worker
    white_.release();
    input_.release();
    output_.release();
  }

  GlContext& gl() { return gl_; }
  InputTexture& input() { return input_; }
  OutputTarget& output() { return output_; }
  Subject& subject() { return subject_; }
  AnalysisRecorder& recorder() { return recorder_; }
  GLuint whiteMask() const { return white_.id; }

  bool initGl(int width, int height) {
    if (!output_.ensure(static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
      reportError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " output framebuffer");
      return false;
    }
    if (!allocateWhiteMask(white_)) {
      reportError("cannot make the 1x1 white mask texture");
      return false;
    }
    subject_.setObserver(&recorder_);
    if (!subject_.initGL(white_.id, width, height)) {
      reportError("the analysis failed to set up its GL programs");
      return false;
    }
    return true;
  }

  // The refined mask after the last update, top row first; the white
  // default (the mask effects get) when there is no refined mask.
  void readRefinedMask(std::vector<std::uint8_t>* grey, int* width, int* height) {
    const Target& target = subject_.refinedMask();
    if (!target.usable()) {
      *width = *height = 1;
      grey->assign(1, 255);
      return;
    }
    *width = target.texture.width;
    *height = target.texture.height;
    grey->resize(static_cast<size_t>(*width) * *height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, *width, *height, GL_RED, GL_UNSIGNED_BYTE, grey->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, output_.framebuffer());
    flipGreyRows(grey, *width, *height);
  }

 private:
  GlContext gl_;  // first: destroyed last
  InputTexture input_;
  OutputTarget output_;
  fx::Texture white_;
  AnalysisRecorder recorder_;  // outlives the subject's worker
  Subject subject_;
};

// Writes the pictures the recorder copied; false after a failed write.
bool writeDumped(const std::string& dir, std::vector<PendingPicture>* pictures) {
  std::vector<uint8_t> row;
  for (PendingPicture& p : *pictures) {
    std::string error;
    const std::string path = dir + "/" + p.name;
    bool ok = false;
    // Handed over bottom row first; picture files are top row first.
    if (p.channels == 4) {
      row.resize(static_cast<size_t>(p.width) * 4);
      flipRows(p.bytes.data(), p.width, p.height, row.data());
      Image image;
      image.width = p.width;
      image.height = p.height;
      image.pixels.swap(p.bytes);
      ok = savePng(path, image, &error);
    } else {
      flipGreyRows(&p.bytes, p.width, p.height);
      ok = saveGreyPng(path, p.width, p.height, p.bytes.data(), &error);
    }
    if (!ok) {
      reportError(error);
      return false;
    }
  }
  pictures->clear();
  return true;
}

// What the command line asks for, checked and worked out before any GL.
struct AnalyzePlan {
  PersonMode mode = PersonMode::Auto;
  bool hasOut = false;
  bool clipOut = false;
  bool jsonToStdout = false;
  int width = 0;  // output
  int height = 0;
  double fps = 0.0;
  // 0: the whole clip. untilResults: a still that runs until its results are
  // in, at most this many frames.
  long frames = 0;
  bool untilResults = false;
};

// What the frame loop counted, for the report.
struct AnalyzeTally {
  long done = 0;
  long takeOvers = 0;
  long latencySum = 0;
  long latencyCount = 0;
  double seconds = 0.0;
};

// Checks the outputs and opens the input; kExitOk with the plan filled, or
// the exit code of the first problem.
int planAnalyze(const ToolOptions& options, InputSource* source, AnalyzePlan* plan) {
  plan->hasOut = !options.out.empty();
  plan->clipOut = plan->hasOut && isClipName(options.out);
  const bool hasOut = plan->hasOut;
  const bool clipOut = plan->clipOut;
  if (hasOut && !clipOut && !hasPngExtension(options.out)) {
    reportError("--out must end in .png (a still) or .mp4, .mov, .mkv, .webm, .avi, .gif (a clip): " + options.out);
    return kExitUsage;
  }
  if (hasOut && !clipOut && options.seconds > 0.0) {
    reportError("--seconds makes a clip: give a clip --out (.mp4, .mov, .mkv, .webm, .avi, .gif)");
    return kExitUsage;
  }
  if (hasOut && !checkOutputPath(options.out)) return kExitFailure;
  plan->jsonToStdout = options.json == "-";
  if (!options.json.empty() && !plan->jsonToStdout && !checkOutputPath(options.json)) return kExitFailure;
  if (!options.dump.empty() && !makeDumpDirectory(options.dump)) return kExitFailure;

  if (int rc = openInput(options.in, source)) return rc;
  if (source->isClip && hasOut && !clipOut) {
    reportError("a clip input needs a clip --out (.mp4, .mov, .mkv, .webm, .avi, .gif)");
    return kExitUsage;
  }
  if (source->isClip && hasOut && sameFile(options.in, options.out)) {
    reportError("--out " + options.out + " is the input clip: write to another file");
    return kExitUsage;
  }

  // The option check accepted the name already.
  personModeFromName(options.mode, &plan->mode);
  const OutputShape shape = outputShape(options, *source);
  plan->width = shape.width;
  plan->height = shape.height;
  plan->fps = shape.fps;

  plan->frames = options.frames;
  if (plan->frames <= 0) {
    if (options.seconds > 0.0) {
      plan->frames = std::max(1L, std::lround(options.seconds * plan->fps));
    } else if (source->isClip) {
      plan->frames = 0;
    } else if (clipOut) {
      plan->frames = std::max(1L, std::lround(kDefaultClipSeconds * plan->fps));
    } else if (runsNetwork(plan->mode)) {
      plan->frames = kStillMaxFrames;
      plan->untilResults = true;
    } else {
      plan->frames = kStillFramesWithoutNetwork;
    }
  }
  return kExitOk;
}

// Runs the frames: each uploaded, paced, updated as the frame driver updates
// the analysis, its take-over written to the JSON lines, the dump and the
// overlay. kExitOk or kExitFailure; the tally counts what was done.
int runAnalyzeFrames(const ToolOptions& options, const AnalyzePlan& plan, const InputSource& source, ClipReader& reader,
                     AnalyzeRun& run, std::FILE* json, ClipWriter& writer, Image* overlay, AnalyzeTally* tally) {
  const int outW = plan.width;
  const int outH = plan.height;
  const long frames = plan.frames;
  SubjectSettings settings;
  settings.mode = plan.mode;
  settings.edgeSoftness = options.edgeSoft >= 0.0f ? options.edgeSoft : kDefaultEdgeSoftness;
  settings.wantFace = options.face;

  UploadOptions upload;
  upload.exactSize = options.exactSize;
  Image inFrame, base;
  std::vector<std::uint8_t> mask;
  int maskW = 0, maskH = 0;
  std::vector<PendingPicture> pictures;
  std::string error;
  // The still, premultiplied at the output size: the base of its overlay.
  if (!source.isClip) {
    if (!run.input().upload(source.still, upload)) {
      reportError("cannot upload the input picture");
      return kExitFailure;
    }
    Image premultiplied = source.still;
    premultiplyAlpha(&premultiplied);
    resizeImage(premultiplied, outW, outH, &base);
  }

  Subject& subject = run.subject();
  AnalysisRecorder& recorder = run.recorder();
  InstanceClock clock;
  const bool longWork = plan.clipOut || plan.untilResults || frames > 2 * plan.fps;
  Pacer pacer(plan.fps, plan.untilResults ? 0 : frames, longWork);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t seenTakeOvers = 0;
  long stopAfter = -1;  // untilResults: the last frame to run
  int rc = kExitOk;
  for (long i = 0; frames == 0 || i < frames; ++i) {
    if (source.isClip) {
      if (!reader.next(&inFrame)) break;
      if (!run.input().upload(inFrame, upload)) {
        reportError("cannot upload clip frame " + std::to_string(i));
        rc = kExitFailure;
        break;
      }
      if (plan.hasOut) {
        premultiplyAlpha(&inFrame);
        resizeImage(inFrame, outW, outH, &base);
      }
    }
    recorder.setFrame(i);
    const double now = pacer.waitFor(i);
    const FrameTime time = clock.advance(now);

    // As the frame driver fills it for an effect that uses the analysis.
    const TextureRecord& in = run.input().record();
    FrameInputs inputs;
    inputs.width = outW;
    inputs.height = outH;
    inputs.time = time;
    inputs.frameNumber = i;
    setInputTexture(inputs, in);
    inputs.whiteMask = run.whiteMask();
    inputs.subject = &subject.state();
    inputs.outputFramebuffer = run.output().framebuffer();
    const Frame frame = fillFrame(inputs);
    settings.clock = time.clock;
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
    glViewport(0, 0, outW, outH);
    subject.update(frame, settings);
    fx::flushLog();

    const Subject::TakeOver& took = subject.lastTakeOver();
    const bool tookOver = took.count > seenTakeOvers;
    if (tookOver) {
      seenTakeOvers = took.count;
      ++tally->takeOvers;
      SubjectResult result;
      long handedOn = -1;
      if (!recorder.takeResult(took.analysisFrame, &result, &handedOn)) {
        reportError("internal error: no published result recorded for analysis frame " +
                    std::to_string(took.analysisFrame));
        rc = kExitFailure;
        break;
      }
      if (handedOn >= 0) {
        tally->latencySum += i - handedOn;
        ++tally->latencyCount;
      }
      if (json) {
        TakeOverRecord record;
        record.frame = i;
        record.analysisFrame = took.analysisFrame;
        record.time = time.clock;
        record.analysisWidth = took.width;
        record.analysisHeight = took.height;
        const std::string line = takeOverJson(record, result, subject.state());
        std::fprintf(json, "%s\n", line.c_str());
        std::fflush(json);
      }
    }
    const bool lastFrame = (frames > 0 && i + 1 == frames) || i == stopAfter;
    const bool needMask = (tookOver && !options.dump.empty()) || (plan.hasOut && (plan.clipOut || lastFrame));
    if (needMask) run.readRefinedMask(&mask, &maskW, &maskH);
    if (!options.dump.empty()) {
      if (tookOver) {
        const std::string path = options.dump + "/" + numberedName("refined", i);
        if (!saveGreyPng(path, maskW, maskH, mask.data(), &error)) {
          reportError(error);
          rc = kExitFailure;
          break;
        }
      }
      recorder.takePictures(&pictures);
      if (!writeDumped(options.dump, &pictures)) {
        rc = kExitFailure;
        break;
      }
    }
    if (plan.clipOut) {
      drawAnalysisOverlay(base, mask.data(), maskW, maskH, subject.state(), overlay);
      if (!writer.write(*overlay)) {
        reportError("ffmpeg stopped taking frames for " + options.out);
        rc = kExitFailure;
        break;
      }
    } else if (plan.hasOut && lastFrame) {
      drawAnalysisOverlay(base, mask.data(), maskW, maskH, subject.state(), overlay);
    }
    pacer.frameDone(i);
    ++tally->done;
    if (plan.untilResults && stopAfter < 0 && seenTakeOvers >= kStillResults) stopAfter = i + kStillSettleFrames;
    if (i == stopAfter) break;
  }
  pacer.finish();
  tally->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc;
}

// The summary line, and whether the run did what was asked.
int reportAnalyze(const ToolOptions& options, const AnalyzePlan& plan, const AnalyzeTally& tally,
                  std::uint64_t analysed) {
  if (tally.done == 0) {
    reportError("no frames read from " + options.in);
    return kExitFailure;
  }
  std::fprintf(stderr, "analyze: %ld frames, %ld results taken over, %llu frames analysed (%.1f per second)",
               tally.done, tally.takeOvers, static_cast<unsigned long long>(analysed),
               tally.seconds > 0.0 ? analysed / tally.seconds : 0.0);
  if (tally.latencyCount > 0) {
    std::fprintf(stderr, ", mean latency %.2f frames from hand-over to take-over\n",
                 static_cast<double>(tally.latencySum) / static_cast<double>(tally.latencyCount));
  } else {
    std::fprintf(stderr, "\n");
  }
  if (runsNetwork(plan.mode) && tally.takeOvers == 0) {
    reportError("no analysis result arrived within " + std::to_string(tally.done) +
                (tally.done == 1 ? " frame" : " frames"));
    return kExitFailure;
  }
  if (plan.hasOut) std::fprintf(stderr, "wrote %s\n", options.out.c_str());
  return kExitOk;
}

}  // namespace

int runAnalyze(const ToolOptions& options) {
  InputSource source;
  AnalyzePlan plan;
  if (int rc = planAnalyze(options, &source, &plan)) return rc;

  std::string error;
  ClipReader reader;
  if (source.isClip && !reader.open(options.in, source.clip, plan.frames, &error)) {
    reportError(error);
    return kExitFailure;
  }

  AnalyzeRun run(!options.dump.empty());
  if (!run.gl().create(&error)) {
    reportError("no OpenGL context: " + error);
    return kExitFailure;
  }
  // The analysis logs through the framework's channel; this thread is its GL
  // thread.
  fx::setLogCallback(&printAnalysisLog);
  fx::flushLog();
  if (!run.initGl(plan.width, plan.height)) return kExitFailure;

  std::FILE* json = nullptr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> jsonFile(nullptr, &std::fclose);
  if (plan.jsonToStdout) {
    json = stdout;
  } else if (!options.json.empty()) {
    jsonFile.reset(std::fopen(options.json.c_str(), "w"));
    if (!jsonFile) {
      reportError("cannot write " + options.json + ": " + std::strerror(errno));
      return kExitFailure;
    }
    json = jsonFile.get();
  }
  ClipWriter writer;
  if (plan.clipOut && !writer.open(options.out, plan.width, plan.height, plan.fps, &error)) {
    reportError(error);
    return kExitFailure;
  }

  const std::string count = plan.untilResults ? "up to " + std::to_string(plan.frames)
                                              : (plan.frames > 0 ? std::to_string(plan.frames) : std::string("all"));
  std::fprintf(stderr, "analyze: %s -> %s, %dx%d, %s frames at %.3g fps, mode %s%s\n", source.description.c_str(),
               plan.hasOut ? options.out.c_str() : "(no picture)", plan.width, plan.height, count.c_str(), plan.fps,
               options.mode.c_str(), options.face ? ", face" : "");

  Image overlay;
  AnalyzeTally tally;
  int rc = runAnalyzeFrames(options, plan, source, reader, run, json, writer, &overlay, &tally);
  reader.close();

  // The worker stops here, after finishing the frame in its hands; a result
  // it publishes on the way still goes into the dump.
  run.subject().deinitGL();
  fx::flushLog();
  if (!options.dump.empty() && rc == kExitOk) {
    std::vector<PendingPicture> pictures;
    run.recorder().takePictures(&pictures);
    if (!writeDumped(options.dump, &pictures)) rc = kExitFailure;
  }
  if (plan.clipOut && !writer.close(&error) && rc == kExitOk) {
    reportError(error);
    rc = kExitFailure;
  }
  if (plan.hasOut && !plan.clipOut && rc == kExitOk && !overlay.empty() && !savePng(options.out, overlay, &error)) {
    reportError(error);
    rc = kExitFailure;
  }
  if (rc != kExitOk) return rc;
  return reportAnalyze(options, plan, tally, run.recorder().resultsPublished());
}

}  // namespace fx::host
