// The codecs fxhost writes clips with: what each keeps (alpha or not), the
// containers that hold it, the ffmpeg encoder it needs and that encoder's
// arguments. Checked before any frame is drawn, so a codec the installed
// ffmpeg lacks or a container that cannot hold it fails at once.
#pragma once
#include <string>
#include <vector>

namespace fx::host {

struct ClipCodec {
  const char* name;        // as given to --codec
  const char* encoder;     // the ffmpeg encoder it needs
  const char* containers;  // the file extensions that hold it, space separated
  bool keepsAlpha;         // frames go in with straight alpha; else the output over black
  const char* summary;     // what it is, for the usage text and errors
};

// Every codec, in the order the usage text lists them.
const std::vector<ClipCodec>& clipCodecs();

// The codec of this name, or null.
const ClipCodec* findClipCodec(const std::string& name);

// The codec a clip file gets without --codec: by its extension, null for an
// extension that is not a clip.
const ClipCodec* defaultClipCodec(const std::string& path);

// True when the codec's containers include the extension of path.
bool containerHolds(const ClipCodec& codec, const std::string& path);

// True when the installed ffmpeg lists the encoder (asks `ffmpeg -encoders`
// once per process). missingFfmpeg is set when ffmpeg itself cannot be run.
bool ffmpegHasEncoder(const std::string& encoder, bool* missingFfmpeg);

// The encoder arguments ffmpeg gets after its input for this codec and file.
std::vector<std::string> encoderArguments(const ClipCodec& codec, const std::string& path);

// The arguments of a PNG sequence: RGBA PNGs, numbered from 1 as ffmpeg
// numbers sequences.
std::vector<std::string> pngSequenceArguments();

}  // namespace fx::host
