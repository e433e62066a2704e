// A PNG sequence as --out: a file name pattern with one frame number in it
// ("frames/%05d.png"), numbered from 1 as ffmpeg numbers its sequences, each
// frame a PNG with straight alpha.
#pragma once
#include <string>

#include "host/image.h"

namespace fx::host {

// True when the name asks for a sequence: it ends in .png and holds a '%'.
bool isPngPattern(const std::string& path);

// Checks a pattern: exactly one %d or %0Nd (N 1..9), any other '%' written
// as %%. False with a one-line reason otherwise.
bool checkPngPattern(const std::string& pattern, std::string* error);

// The file name of frame number n (a checked pattern).
std::string sequenceFileName(const std::string& pattern, long n);

class PngSequenceWriter {
 public:
  static constexpr long kFirstNumber = 1;

  explicit PngSequenceWriter(std::string pattern) : pattern_(std::move(pattern)) {}
  // Writes the next frame (straight alpha); false with error set on failure.
  bool write(const Image& frame, std::string* error);
  long written() const { return next_ - kFirstNumber; }

 private:
  std::string pattern_;
  long next_ = kFirstNumber;
};

}  // namespace fx::host
