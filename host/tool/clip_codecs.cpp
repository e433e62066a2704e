/*
 * Answers questions about a fixed table of clip codecs: which one a name or extension means, which
 * files can hold it, whether the installed ffmpeg can encode it and with what arguments. Lookups
 * return pointers into one static table, so they stay valid between calls. The table, the
 * extension defaults and the argument builder are tied together only by codec names, so a new or
 * renamed codec has to be matched in each.
 */
#include "host/tool/clip_codecs.h"

#include <set>
#include <sstream>

#include "host/tool/paths.h"
#include "host/tool/subprocess.h"

namespace fx::host {

namespace {

// Extension -> codec used when --codec is not given (H.264
// over black, VP9 in WebM, a palette GIF).
struct DefaultCodec {
  const char* extension;
  const char* codec;
};
// Each codec here must be a name in clipCodecs(); otherwise defaultClipCodec returns null, as for
// an unknown extension.
constexpr DefaultCodec kDefaults[] = {{"mp4", "h264"}, {"m4v", "h264"}, {"mov", "h264"}, {"mkv", "h264"},
                                      {"avi", "h264"}, {"webm", "vp9"}, {"gif", "gif"}};

// Compares whole words, so "mp" is not found in "mp4 m4v", as a substring search would do.
bool hasWord(const char* words, const std::string& word) {
  std::istringstream in(words);
  std::string w;
  while (in >> w)
    if (w == word) return true;
  return false;
}

}  // namespace

const std::vector<ClipCodec>& clipCodecs() {
  // Order matters beyond the usage text: ClipWriter::open falls back to the first entry for a file
  // extension without a default.
  static const std::vector<ClipCodec> kCodecs = {
      {"h264", "libx264", "mp4 m4v mov mkv avi", false, "H.264 4:2:0, over black"},
      {"hap", "hap", "mov", false, "HAP (DXT1), over black"},
      {"hap-alpha", "hap", "mov", true, "HAP Alpha (DXT5), straight alpha"},
      {"prores-4444", "prores_ks", "mov", true, "ProRes 4444, 10-bit, straight alpha"},
      {"vp9", "libvpx-vp9", "webm", true, "VP9 4:2:0 with alpha"},
      {"ffv1", "ffv1", "mkv", true, "FFV1, lossless RGBA"},
      {"png", "png", "mov mkv", true, "PNG frames, lossless RGBA"},
      {"gif", "gif", "gif", false, "GIF, one palette per clip, over black"},
  };
  return kCodecs;
}

const ClipCodec* findClipCodec(const std::string& name) {
  for (const ClipCodec& c : clipCodecs())
    if (name == c.name) return &c;
  return nullptr;
}

const ClipCodec* defaultClipCodec(const std::string& path) {
  const std::string ext = lowerExtension(path);
  for (const DefaultCodec& d : kDefaults)
    if (ext == d.extension) return findClipCodec(d.codec);
  return nullptr;
}

bool containerHolds(const ClipCodec& codec, const std::string& path) {
  const std::string ext = lowerExtension(path);
  return !ext.empty() && hasWord(codec.containers, ext);
}

bool ffmpegHasEncoder(const std::string& encoder, bool* missingFfmpeg) {
  static bool asked = false, ran = false;
  static std::set<std::string> encoders;
  if (!asked) {
    // Set before the attempt, so an ffmpeg that fails to start is not started again on each call.
    asked = true;
    Subprocess child;
    std::string error;
    if (child.start({"ffmpeg", "-hide_banner", "-encoders"}, Subprocess::Pipe::kReadStdout, &error, /*quiet=*/true)) {
      // Lines after the legend look like " V....D libx264   description".
      std::istringstream lines(child.readAll());
      ran = child.finish() == 0;
      std::string line;
      bool listing = false;
      while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string flags, name;
        if (!(words >> flags)) continue;
        // The legend above this rule has lines such as " V..... = Video", which would otherwise
        // add "=" as an encoder.
        if (flags == "------") {
          listing = true;
          continue;
        }
        if (listing && words >> name) encoders.insert(name);
      }
    }
  }
  // Taken from the remembered first run, so it is filled in on later calls too. A non-zero exit
  // counts as missing, just like a failed start.
  if (missingFfmpeg) *missingFfmpeg = !ran;
  return encoders.count(encoder) != 0;
}

// The names are tested in turn and the GIF arguments are what remains at the end, so a codec
// without a branch of its own would silently get the palette filter. For h264, a 641x361 frame is
// padded to 642x362.
std::vector<std::string> encoderArguments(const ClipCodec& codec, const std::string& path) {
  const std::string name = codec.name;
  if (name == "h264") {
    // 4:2:0 needs even sides.
    std::vector<std::string> args = {
        "-vf",     "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "-preset",
        "veryfast"};
    const std::string ext = lowerExtension(path);
    // Moves the index to the front of the file so that playback can begin before all of it is
    // read. The option belongs to the MP4/MOV muxer, so mkv and avi go without it.
    if (ext == "mp4" || ext == "mov" || ext == "m4v") args.insert(args.end(), {"-movflags", "+faststart"});
    return args;
  }
  // DXT blocks are 4x4: the encoder takes only sides that are multiples of
  // 4, so the frame is padded (transparent where alpha is kept).
  if (name == "hap") return {"-vf", "pad=ceil(iw/4)*4:ceil(ih/4)*4", "-c:v", "hap", "-format", "hap"};
  if (name == "hap-alpha")
    return {"-vf", "pad=ceil(iw/4)*4:ceil(ih/4)*4:color=black@0", "-c:v", "hap", "-format", "hap_alpha"};
  if (name == "prores-4444") return {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
  // A bit rate of 0 makes libvpx-vp9 aim at constant quality by the crf value alone.
  if (name == "vp9") return {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "32"};
  // Going from rgba to bgra only reorders the channels, so nothing is lost as it would be in a YUV
  // format.
  if (name == "ffv1") return {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgra"};
  if (name == "png") return {"-c:v", "png", "-pix_fmt", "rgba"};
  // GIF: one palette per clip keeps it from dithering into mud.
  return {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"};
}

std::vector<std::string> pngSequenceArguments() {
  return {"-c:v", "png", "-pix_fmt", "rgba", "-f", "image2", "-start_number", "1"};
}

}  // namespace fx::host
