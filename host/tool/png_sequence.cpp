/*
 * Parses and expands the file name patterns of PNG sequences. One left-to-right scan,
 * findConversion(), both validates a pattern and locates its frame number. checkPngPattern() keeps
 * just the verdict, while sequenceFileName() uses the position to build a name and returns an
 * empty string for a bad pattern.
 */
#include "host/tool/png_sequence.h"

#include <cctype>
#include <cstdio>

#include "host/tool/paths.h"

namespace fx::host {

namespace {

// Where the frame number goes: the '%' at `start`, the conversion `length`
// characters long, zero-padded to `width` digits (0: no padding).
struct Conversion {
  size_t start = std::string::npos;
  size_t length = 0;
  int width = 0;
};

// Finds the one conversion; false (error set) for none, two, or anything
// but %d, %0Nd and %%.
bool findConversion(const std::string& pattern, Conversion* found, std::string* error) {
  // Filled here and copied to *found at the end, so a refused pattern leaves the caller's value
  // alone. "frames/%05d.png" gives start 7, length 4, width 5.
  Conversion c;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    int width = 0;
    if (j < pattern.size() && pattern[j] == '0') {
      ++j;
      // One digit from 1 to 9 must follow the 0, so %00d fails here and %010d fails at the test
      // for 'd' below.
      if (j >= pattern.size() || pattern[j] < '1' || pattern[j] > '9') {
        if (error) *error = "bad frame number in PNG pattern " + pattern + " (want %d or %0Nd, N 1..9)";
        return false;
      }
      width = pattern[j] - '0';
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd') {
      if (error) *error = "bad frame number in PNG pattern " + pattern + " (want %d or %0Nd, N 1..9; %% for a %)";
      return false;
    }
    if (c.start != std::string::npos) {
      if (error) *error = "PNG pattern " + pattern + " has more than one frame number";
      return false;
    }
    c.start = i;
    c.length = j + 1 - i;
    c.width = width;
    // Resumes at the 'd'; the loop's ++i then steps past it.
    i = j;
  }
  if (c.start == std::string::npos) {
    if (error) *error = "PNG pattern " + pattern + " has no frame number (want %d or %0Nd, e.g. frames/%05d.png)";
    return false;
  }
  // The number belongs in the file name, not in a directory name.
  const size_t slash = pattern.find_last_of('/');
  if (slash != std::string::npos && slash > c.start) {
    if (error) *error = "PNG pattern " + pattern + " has its frame number in a directory name";
    return false;
  }
  *found = c;
  return true;
}

}  // namespace

bool isPngPattern(const std::string& path) {
  // A single '%' is enough, so "100%.png" counts as a pattern and checkPngPattern() then refuses
  // it.
  return lowerExtension(path) == "png" && path.find('%') != std::string::npos;
}

bool checkPngPattern(const std::string& pattern, std::string* error) {
  Conversion c;
  return findConversion(pattern, &c, error);
}

std::string sequenceFileName(const std::string& pattern, long n) {
  Conversion c;
  if (!findConversion(pattern, &c, nullptr)) return std::string();
  char digits[32];
  // Width 0 pads nothing: 7 becomes "7" with %d and "00007" with %05d. A number longer than the
  // width is printed in full.
  std::snprintf(digits, sizeof digits, "%0*ld", c.width, n);
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i == c.start) {
      name += digits;
      i += c.length - 1;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
    } else {
      name += pattern[i];
    }
  }
  return name;
}

}  // namespace fx::host
