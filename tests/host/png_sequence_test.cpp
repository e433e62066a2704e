// PNG sequence patterns: which are accepted and the file name each frame gets.
#include "host/tool/png_sequence.h"

#include <gtest/gtest.h>

namespace fx::host {
namespace {

TEST(PngSequence, FileNamesOfGoodPatterns) {
  struct Case {
    const char* pattern;
    long frame;
    const char* name;
  };
  // The width is a minimum: %05d pads 1 to 00001 but leaves the six digits of 123456 whole. A
  // doubled %% becomes one percent sign and doesn't count as the frame number, and the extension
  // may be upper case.
  const Case cases[] = {
      {"frames/%05d.png", 1, "frames/00001.png"},
      {"frames/%05d.png", 123456, "frames/123456.png"},
      {"%d.png", 7, "7.png"},
      {"a%%b/take%03d.PNG", 12, "a%b/take012.PNG"},
      {"100%%_%09d.png", 3, "100%_000000003.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string error;
    EXPECT_TRUE(isPngPattern(c.pattern));
    EXPECT_TRUE(checkPngPattern(c.pattern, &error)) << error;
    EXPECT_EQ(sequenceFileName(c.pattern, c.frame), c.name);
  }
}

TEST(PngSequence, BadPatternsAreRefusedWithAReason) {
  struct Case {
    const char* pattern;
    const char* reason;
  };
  // A width needs its leading zero and a zero needs its width, so both %5d and %0d are refused.
  const Case cases[] = {
      {"frames/100%%.png", "no frame number"}, {"frames/%s.png", "bad frame number"},
      {"frames/%5d.png", "bad frame number"},  {"frames/%0d.png", "bad frame number"},
      {"frames/%d%d.png", "more than one"},    {"%d/frame.png", "in a directory name"},
      {"frames/%.png", "bad frame number"},    {"frames/x%", "bad frame number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string error;
    EXPECT_FALSE(checkPngPattern(c.pattern, &error));
    // Looks for a fragment, leaving the rest of the message free to change.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused pattern gives an empty name instead of a partly formatted one.
    EXPECT_EQ(sequenceFileName(c.pattern, 1), "");
  }
  // A plain file name without a frame number is no pattern, nor is a numbered one with another
  // extension.
  EXPECT_FALSE(isPngPattern("frames/00001.png"));
  EXPECT_FALSE(isPngPattern("frames/%05d.jpg"));
}

}  // namespace
}  // namespace fx::host
