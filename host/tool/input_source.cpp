/*
 * Opens an input as a still or a clip and derives the output's size and rate from it. The opening
 * step fills the source and sets its clip flag; the shape step reads that flag to choose which
 * half of the source to use, so it must come after a successful open.
 */
#include "host/tool/input_source.h"

#include <algorithm>
#include <cctype>

#include "host/tool/options.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

// Looks only at the text after the last dot, in lower case: "a.b.PNG" counts as a picture, a name
// without a dot does not. The unsigned char parameter keeps negative char values out of tolower,
// where they are undefined.
bool hasPictureExtension(const std::string& path) {
  static const char* const kPictureExtensions[] = {"png", "jpg", "jpeg", "bmp", "tga", "psd", "pnm", "ppm", "pgm", "hdr"};
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* e : kPictureExtensions)
    if (ext == e) return true;
  return false;
}

}  // namespace

int openInput(const std::string& path, InputSource* source) {
  if (path.empty()) {
    source->still = demoPicture(&source->description);
    return kExitOk;
  }
  if (!fileExists(path)) {
    reportError("no such input file: " + path);
    return kExitFailure;
  }
  std::string error;
  // A clip name goes to ffmpeg first: stb would read an animated GIF as one still.
  if (!isClipName(path) && loadImage(path, &source->still, &error)) {
    source->description = path;
    return kExitOk;
  }
  // A picture name that stb cannot read is a broken picture, not a clip.
  if (hasPictureExtension(path)) {
    reportError(error);
    return kExitFailure;
  }
  // Reached by clip names and by files of other extensions that did not load as a picture.
  if (!probeClip(path, &source->clip, &error)) {
    reportError(error);
    return kExitFailure;
  }
  source->isClip = true;
  source->description = path;
  return kExitOk;
}

// Width, height and rate fall back separately, so a width given alone keeps the input's height and
// is not scaled to its proportions.
OutputShape outputShape(const ToolOptions& options, const InputSource& source) {
  constexpr double kDefaultFps = 30.0;
  const int inW = source.isClip ? source.clip.width : source.still.width;
  const int inH = source.isClip ? source.clip.height : source.still.height;
  return OutputShape{options.width > 0 ? options.width : inW, options.height > 0 ? options.height : inH,
                     options.fps > 0.0 ? options.fps : (source.isClip ? source.clip.fps : kDefaultFps)};
}

}  // namespace fx::host
