// A PNG sequence as --out: a file name pattern with one frame number in it
// ("frames/%05d.png"), in the form ffmpeg's image2 muxer expands (which
// writes the files, numbered from 1), checked before any work.
#pragma once
#include <string>

namespace fx::host {

// True when the name asks for a sequence: it ends in .png and holds a '%'.
bool isPngPattern(const std::string& path);

// Checks a pattern: exactly one %d or %0Nd (N 1..9), any other '%' written
// as %%. False with a one-line reason otherwise.
bool checkPngPattern(const std::string& pattern, std::string* error);

// The file name of frame number n (a checked pattern), as ffmpeg names it.
std::string sequenceFileName(const std::string& pattern, long n);

}  // namespace fx::host
