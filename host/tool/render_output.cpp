/*
 * Decides from the command line where rendered frames go, then carries them there. planOutput()
 * turns --out and --codec into an OutputPlan or a one-line usage error. FrameSink::open() takes
 * that plan and remembers its kind, by which write() and close() pick the ffmpeg clip writer, the
 * NUT pipe or a plain PNG save. Clips and PNG sequences share one writer and differ in how it is
 * opened.
 */
#include "host/tool/render_output.h"

#include "host/tool/paths.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

std::string codecNames() {
  std::string names;
  for (const ClipCodec& c : clipCodecs()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

// Turns the codec's space-separated container words into a list for messages: "mov mkv" becomes
// ".mov, .mkv".
std::string containerList(const ClipCodec& codec) {
  std::string list;
  std::string words = codec.containers;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    list += (list.empty() ? "." : ", .") + words.substr(start, end - start);
    start = end + 1;
  }
  return list;
}

int usage(const std::string& message) {
  reportError(message);
  return kExitUsage;
}

}  // namespace

// Tests the name in a fixed order: "-", then .png, then clips. The plan is written just before a
// successful return, so a usage error leaves it as it was.
int planOutput(const ToolOptions& options, OutputPlan* plan) {
  const std::string& out = options.out;
  const bool codecGiven = !options.codec.empty();
  const ClipCodec* codec = nullptr;
  if (codecGiven) {
    codec = findClipCodec(options.codec);
    if (!codec) return usage("unknown codec \"" + options.codec + "\" (codecs: " + codecNames() + ")");
  }
  if (out == "-") {
    if (codecGiven) return usage("--out - writes rgba NUT: it takes no --codec");
    plan->kind = OutputPlan::Kind::kPipe;
    plan->straightAlpha = true;
    return kExitOk;
  }
  if (lowerExtension(out) == "png") {
    std::string error;
    if (isPngPattern(out)) {
      if (!checkPngPattern(out, &error)) return usage(error);
      // --codec png says nothing new for a sequence and is let through; other codecs contradict
      // the name.
      if (codecGiven && std::string(codec->name) != "png")
        return usage("a PNG sequence is PNG: it takes no --codec " + options.codec);
      plan->kind = OutputPlan::Kind::kSequence;
      plan->straightAlpha = true;
      return kExitOk;
    }
    // A still refuses every codec, png included, and the message points to the sequence form.
    if (codecGiven) {
      return usage("--codec " + options.codec +
                   " with a single .png: for a PNG sequence put the frame number in "
                   "the name (e.g. frames/%05d.png)");
    }
    plan->kind = OutputPlan::Kind::kStill;
    plan->straightAlpha = true;
    return kExitOk;
  }
  // A codec named with --codec wins; otherwise the file name picks one. Without either there is
  // nothing to encode with.
  if (!codec) codec = defaultClipCodec(out);
  if (!codec) {
    return usage(
        "--out must end in .png (a still, or a sequence with %05d in the name), be - (standard output) "
        "or a clip (.mp4, .mov, .mkv, .webm, .avi, .gif): " +
        out);
  }
  // A named codec was looked up without regard to the file name, so the two are matched here,
  // before ffmpeg is asked about the encoder.
  if (!containerHolds(*codec, out)) {
    const std::string ext = lowerExtension(out);
    return usage("a ." + (ext.empty() ? std::string("(no extension)") : ext) + " file cannot hold codec " +
                 codec->name + " (use " + containerList(*codec) + ")");
  }
  // Tells an ffmpeg that cannot be run from one that lacks this encoder, since the user has to
  // mend them differently.
  bool noFfmpeg = false;
  if (!ffmpegHasEncoder(codec->encoder, &noFfmpeg)) {
    if (noFfmpeg)
      return usage("codec " + std::string(codec->name) +
                   " needs ffmpeg, which cannot be run (install the ffmpeg package)");
    return usage("codec " + std::string(codec->name) + " needs ffmpeg's " + codec->encoder +
                 " encoder, which the installed ffmpeg lacks");
  }
  plan->kind = OutputPlan::Kind::kClip;
  plan->codec = codec;
  plan->straightAlpha = codec->keepsAlpha;
  return kExitOk;
}

std::string writtenName(const OutputPlan& plan, const std::string& out, long frames) {
  switch (plan.kind) {
    case OutputPlan::Kind::kSequence:
      // Files are numbered from 1, so the last number equals the frame count: 3 frames of
      // f%02d.png give "f01.png .. f03.png".
      return sequenceFileName(out, 1) + " .. " + sequenceFileName(out, frames);
    case OutputPlan::Kind::kPipe:
      return "standard output";
    default:
      return out;
  }
}

bool FrameSink::open(const OutputPlan& plan, const std::string& out, int width, int height, double fps,
                     TimeBase timeBase, std::string* error) {
  // Kept for the later calls: write() and close() switch on kind_, and a still has no other record
  // of its file name.
  kind_ = plan.kind;
  out_ = out;
  // A clip needs plan.codec set, as planOutput() leaves it. Clips and sequences take the frame
  // rate, the pipe takes the time base instead.
  switch (plan.kind) {
    case OutputPlan::Kind::kClip:
      open_ = clip_.open(out, *plan.codec, width, height, fps, error);
      break;
    case OutputPlan::Kind::kSequence:
      open_ = clip_.openPngSequence(out, width, height, fps, error);
      break;
    case OutputPlan::Kind::kPipe:
      open_ = pipe_.open(width, height, timeBase, error);
      break;
    case OutputPlan::Kind::kStill:
      open_ = true;  // the file is written with the last frame
      break;
  }
  return open_;
}

// The timestamp reaches the pipe alone; clips and sequences run at the rate given to open(). error
// must not be null, as a failed clip write stores its message there.
bool FrameSink::write(const Image& frame, int64_t pts, std::string* error) {
  switch (kind_) {
    case OutputPlan::Kind::kClip:
    case OutputPlan::Kind::kSequence:
      if (clip_.write(frame)) return true;
      *error = "ffmpeg stopped taking frames for " + out_;
      return false;
    case OutputPlan::Kind::kPipe:
      return pipe_.write(frame, pts, error);
    case OutputPlan::Kind::kStill:
      // Each call saves the whole picture under the same name, which is why a still should get its
      // last frame alone.
      return savePng(out_, frame, error);
  }
  return false;
}

bool FrameSink::close(std::string* error) {
  if (!open_) return true;
  // Cleared before the writer closes, so a failure is reported once and a second close() returns
  // true without touching the writer.
  open_ = false;
  switch (kind_) {
    case OutputPlan::Kind::kClip:
    case OutputPlan::Kind::kSequence:
      return clip_.close(error);
    case OutputPlan::Kind::kPipe:
      return pipe_.close(error);
    default:
      return true;
  }
}

}  // namespace fx::host
