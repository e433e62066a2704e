// fxhost analyze: the framework's person analysis on its own, without a
// plugin. An fx::Subject runs in the tool's GL context and is driven frame by
// frame as the plugin's frame driver drives it: the input uploaded as a host
// uploads it, the frame record filled by the frame driver's own fillFrame
// (plugin/frame_record.h) from the instance clock, the settings made from the
// mode, edge softness and face switch, then update(). Frames are paced in real
// time, so the worker thread analyses at the rate it would in a host. The
// frames come and go through render's pipeline (frame_loop.h): any input
// render reads from a file, any --out render writes.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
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
#include "host/tool/commands.h"
#include "host/tool/frame_loop.h"
#include "host/tool/person_mode_names.h"
#include "host/tool/render_output.h"
#include "host/tool/session.h"
#include "plugin/clock.h"
#include "plugin/frame_record.h"
#include "subject/subject.h"
#include "subject/subject_params.h"

namespace fx::host {

namespace {

// A still runs until this many results were taken over (the first is copied
// whole; the face crop is only taken once a person is known, so the face
// comes with a later one), then a few frames more for the smoothing to
// settle (its time constant is 1/14 s), within a bound.
constexpr std::uint64_t kStillResults = 3;
constexpr long kStillSettleFrames = 10;
constexpr StillRun kStillRunUntilResults{300, true};
// "Input Alpha" and "Whole Frame" run no network: nothing to wait for.
constexpr StillRun kStillRunWithoutNetwork{1, false};

bool runsNetwork(PersonMode mode) {
  return mode == PersonMode::Auto || mode == PersonMode::AiPerson;
}

// The dump directory, made when missing (its parent must exist).
bool makeDumpDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(dir, error)) {
    if (fs::is_directory(dir, error)) return true;
    reportError("cannot dump into " + dir + ": it is not a directory");
    return false;
  }
  if (!fs::create_directory(dir, error)) {
    reportError("cannot make the dump directory " + dir + ": " + error.message());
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
void printAnalysisLog(const char* message) {
  std::fprintf(stderr, "fxhost: analysis: %s\n", message);
}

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

// What the frames counted, for the report.
struct AnalyzeTally {
  long takeOvers = 0;
  long latencySum = 0;
  long latencyCount = 0;
};

// Each frame: uploaded as a host uploads it, updated as the frame driver
// updates the analysis, its take-over written to the JSON lines and the
// dump; its output the overlay of the refined mask on the input.
class AnalyzeStep : public FrameStep {
 public:
  AnalyzeStep(const ToolOptions& options, PersonMode mode, const FramePlan& plan, bool drawsOverlay, AnalyzeRun& run,
              std::FILE* json)
      : options_(options), plan_(plan), drawsOverlay_(drawsOverlay), run_(run), json_(json) {
    settings_.mode = mode;
    settings_.edgeSoftness = options.edgeSoft >= 0.0f ? options.edgeSoft : kDefaultEdgeSoftness;
    settings_.wantFace = options.face;
    upload_.exactSize = options.exactSize;
  }

  const AnalyzeTally& tally() const { return tally_; }

  // The input premultiplied at the output size: the base of the overlay.
  bool upload(const Image& picture) override {
    if (!run_.input().upload(picture, upload_)) return false;
    if (drawsOverlay_) {
      premultiplied_ = picture;
      premultiplyAlpha(&premultiplied_);
      resizeImage(premultiplied_, plan_.width, plan_.height, &base_);
    }
    return true;
  }

  Result draw(long index, double now) override {
    run_.recorder().setFrame(index);
    const FrameTime time = clock_.advance(now);
    update(index, time);
    maskRead_ = false;
    const Subject::TakeOver& took = run_.subject().lastTakeOver();
    const bool tookOver = took.count > seenTakeOvers_;
    if (tookOver && !takeOver(index, time, took)) return Result::kFailed;
    if (!options_.dump.empty() && !dump(index, tookOver)) return Result::kFailed;
    if (plan_.untilDone && stopAfter_ < 0 && seenTakeOvers_ >= kStillResults) stopAfter_ = index + kStillSettleFrames;
    return index == stopAfter_ ? Result::kLast : Result::kNext;
  }

  bool output(Image* picture) override {
    readMask();
    drawAnalysisOverlay(base_, mask_.data(), maskW_, maskH_, run_.subject().state(), picture);
    return true;
  }

 private:
  // As the frame driver fills the frame record for an effect that uses the
  // analysis, then the update.
  void update(long index, const FrameTime& time) {
    FrameInputs inputs;
    inputs.width = plan_.width;
    inputs.height = plan_.height;
    inputs.time = time;
    inputs.frameNumber = index;
    setInputTexture(inputs, run_.input().record());
    inputs.whiteMask = run_.whiteMask();
    inputs.subject = &run_.subject().state();
    inputs.outputFramebuffer = run_.output().framebuffer();
    const Frame frame = fillFrame(inputs);
    settings_.clock = time.clock;
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFramebuffer);
    glViewport(0, 0, plan_.width, plan_.height);
    run_.subject().update(frame, settings_);
    fx::flushLog();
  }

  // A result taken over: its latency counted, its JSON line written.
  bool takeOver(long index, const FrameTime& time, const Subject::TakeOver& took) {
    seenTakeOvers_ = took.count;
    ++tally_.takeOvers;
    SubjectResult result;
    long handedOn = -1;
    if (!run_.recorder().takeResult(took.analysisFrame, &result, &handedOn)) {
      reportError("internal error: no published result recorded for analysis frame " +
                  std::to_string(took.analysisFrame));
      return false;
    }
    if (handedOn >= 0) {
      tally_.latencySum += index - handedOn;
      ++tally_.latencyCount;
    }
    if (json_) {
      TakeOverRecord record;
      record.frame = index;
      record.analysisFrame = took.analysisFrame;
      record.time = time.clock;
      record.analysisWidth = took.width;
      record.analysisHeight = took.height;
      const std::string line = takeOverJson(record, result, run_.subject().state());
      std::fprintf(json_, "%s\n", line.c_str());
      std::fflush(json_);
    }
    return true;
  }

  // The refined mask of a take-over and the pictures the recorder copied.
  bool dump(long index, bool tookOver) {
    if (tookOver) {
      readMask();
      std::string error;
      const std::string path = options_.dump + "/" + numberedName("refined", index);
      if (!saveGreyPng(path, maskW_, maskH_, mask_.data(), &error)) {
        reportError(error);
        return false;
      }
    }
    run_.recorder().takePictures(&pictures_);
    return writeDumped(options_.dump, &pictures_);
  }

  void readMask() {
    if (maskRead_) return;
    run_.readRefinedMask(&mask_, &maskW_, &maskH_);
    maskRead_ = true;
  }

  const ToolOptions& options_;
  const FramePlan& plan_;
  const bool drawsOverlay_;
  AnalyzeRun& run_;
  std::FILE* const json_;
  SubjectSettings settings_;
  UploadOptions upload_;
  InstanceClock clock_;
  Image premultiplied_, base_;
  std::vector<std::uint8_t> mask_;
  int maskW_ = 0, maskH_ = 0;
  bool maskRead_ = false;
  std::vector<PendingPicture> pictures_;
  AnalyzeTally tally_;
  std::uint64_t seenTakeOvers_ = 0;
  long stopAfter_ = -1;  // untilDone: the last frame to run
};

// Checks --out, --json and --dump before any work; kExitOk or the exit code.
int checkAnalyzeOutputs(const ToolOptions& options, OutputPlan* output) {
  if (!options.out.empty()) {
    if (int rc = planOutput(options, output)) return rc;
    if (output->kind == OutputPlan::Kind::kPipe && options.json == "-") {
      reportError("--out - and --json - both write to standard output: give --json a file");
      return kExitUsage;
    }
    if (output->kind != OutputPlan::Kind::kPipe && !checkOutputPath(options.out)) return kExitFailure;
  }
  if (!options.json.empty() && options.json != "-" && !checkOutputPath(options.json)) return kExitFailure;
  if (!options.dump.empty() && !makeDumpDirectory(options.dump)) return kExitFailure;
  return kExitOk;
}

// The JSON lines' file, standard output for "-", none when not asked for.
using JsonFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
int openJson(const std::string& name, JsonFile* file, std::FILE** json) {
  *json = nullptr;
  if (name == "-") {
    *json = stdout;
  } else if (!name.empty()) {
    file->reset(std::fopen(name.c_str(), "w"));
    if (!*file) return reportFailure("cannot write " + name + ": " + std::strerror(errno));
    *json = file->get();
  }
  return kExitOk;
}

// The GL context, the analysis's log channel (this thread is its GL thread)
// and its GL objects; kExitOk or kExitFailure.
int startAnalysis(AnalyzeRun& run, const FramePlan& plan) {
  std::string error;
  if (!run.gl().create(&error)) return reportFailure("no OpenGL context: " + error);
  fx::setLogCallback(&printAnalysisLog);
  fx::flushLog();
  return run.initGl(plan.width, plan.height) ? kExitOk : kExitFailure;
}

void printStart(const ToolOptions& options, const FrameSource& source, const OutputPlan* output,
                const FramePlan& plan) {
  const std::string count = plan.untilDone ? "up to " + std::to_string(plan.frames)
                                           : (plan.frames > 0 ? std::to_string(plan.frames) : std::string("all"));
  const std::string out = !output ? std::string("(no picture)")
                                  : (output->kind == OutputPlan::Kind::kPipe ? "standard output" : options.out);
  std::fprintf(stderr, "analyze: %s -> %s, %dx%d, %s frames at %.3g fps, mode %s%s\n", source.description().c_str(),
               out.c_str(), plan.width, plan.height, count.c_str(), plan.fps, options.mode.c_str(),
               options.face ? ", face" : "");
}

// The worker stops here, after finishing the frame in its hands; a result it
// publishes on the way still goes into the dump of a run that went well.
// Returns rc, or kExitFailure when that dump failed.
int finishAnalysis(const ToolOptions& options, AnalyzeRun& run, int rc) {
  run.subject().deinitGL();
  fx::flushLog();
  if (rc != kExitOk || options.dump.empty()) return rc;
  std::vector<PendingPicture> pictures;
  run.recorder().takePictures(&pictures);
  return writeDumped(options.dump, &pictures) ? kExitOk : kExitFailure;
}

// The summary line, and whether the run did what was asked.
int reportAnalyze(const ToolOptions& options, PersonMode mode, const OutputPlan* output, long done,
                  const AnalyzeTally& tally, std::uint64_t analysed, double seconds) {
  std::fprintf(stderr, "analyze: %ld frames, %ld results taken over, %llu frames analysed (%.1f per second)", done,
               tally.takeOvers, static_cast<unsigned long long>(analysed), seconds > 0.0 ? analysed / seconds : 0.0);
  if (tally.latencyCount > 0) {
    std::fprintf(stderr, ", mean latency %.2f frames from hand-over to take-over\n",
                 static_cast<double>(tally.latencySum) / static_cast<double>(tally.latencyCount));
  } else {
    std::fprintf(stderr, "\n");
  }
  if (runsNetwork(mode) && tally.takeOvers == 0) {
    reportError("no analysis result arrived within " + std::to_string(done) + (done == 1 ? " frame" : " frames"));
    return kExitFailure;
  }
  if (output) std::fprintf(stderr, "wrote %s\n", writtenName(*output, options.out, done).c_str());
  return kExitOk;
}

}  // namespace

int runAnalyze(const ToolOptions& options) {
  OutputPlan outputPlan;
  if (int rc = checkAnalyzeOutputs(options, &outputPlan)) return rc;
  const OutputPlan* output = options.out.empty() ? nullptr : &outputPlan;
  FrameSource source;
  if (int rc = source.open(options.in, /*liveAllowed=*/false)) return rc;
  PersonMode mode = PersonMode::Auto;
  personModeFromName(options.mode, &mode);  // the option check accepted the name
  FramePlan plan;
  const StillRun stillRun = runsNetwork(mode) ? kStillRunUntilResults : kStillRunWithoutNetwork;
  if (int rc = planFrames(options, source, output, stillRun, &plan)) return rc;

  std::string error;
  if (!source.start(plan.frames, &error)) return reportFailure(error);
  AnalyzeRun run(!options.dump.empty());
  if (int rc = startAnalysis(run, plan)) return rc;
  JsonFile jsonFile(nullptr, &std::fclose);
  std::FILE* json = nullptr;
  if (int rc = openJson(options.json, &jsonFile, &json)) return rc;
  FrameSink sink;
  if (output && !sink.open(*output, options.out, plan.width, plan.height, plan.fps, source.timeBase(), &error))
    return reportFailure(error);
  printStart(options, source, output, plan);

  AnalyzeStep step(options, mode, plan, output != nullptr, run, json);
  long done = 0;
  const auto start = std::chrono::steady_clock::now();
  int rc = runFrameLoop(source, plan, output ? &sink : nullptr, step, &done);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (int finished = finishAnalysis(options, run, rc)) return finished;
  return reportAnalyze(options, mode, output, done, step.tally(), run.recorder().resultsPublished(), seconds);
}

}  // namespace fx::host
