// The sizes the analysis works at.
#include "subject/subject_sizes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace fx {
namespace {

struct SizeCase {
  // Becomes part of the test's name, so each label must be unique and hold only letters, digits or
  // underscores.
  const char* label;
  int width, height;
  int maskWidth, maskHeight;
  int analysisHeight;
};

// GoogleTest prints a failing parameter through this, found because it shares SizeCase's
// namespace; without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.label; }

class AnalysisSizes : public ::testing::TestWithParam<SizeCase> {};

// The analysis width is 256 in each case, so only its height is in the table: 144 for wide
// outputs, 256 for the others.
TEST_P(AnalysisSizes, FollowTheOutput) {
  const SizeCase& c = GetParam();
  const PixelSize mask = outputMaskSize(c.width, c.height);
  EXPECT_EQ(mask.width, c.maskWidth);
  EXPECT_EQ(mask.height, c.maskHeight);
  const PixelSize analysis = analysisSize(c.width, c.height);
  EXPECT_EQ(analysis.width, 256);
  EXPECT_EQ(analysis.height, c.analysisHeight);
}

// Scaled mask sizes round down: 1300 x 1000 at 1280 across is 984.6 rows high, so 984. Vga and
// OnePixel are already small enough and are not enlarged.
INSTANTIATE_TEST_SUITE_P(
    Outputs, AnalysisSizes,
    ::testing::Values(SizeCase{"Hd1080", 1920, 1080, 1280, 720, 144}, SizeCase{"Portrait", 1080, 1920, 720, 1280, 256},
                      SizeCase{"Vga", 640, 480, 640, 480, 144}, SizeCase{"OnePixel", 1, 1, 1, 1, 256},
                      SizeCase{"Uhd", 3840, 2160, 1280, 720, 144}, SizeCase{"Square2k", 2048, 2048, 1280, 1280, 256},
                      // Extreme strips keep their aspect; the short side never drops below one pixel.
                      SizeCase{"Strip", 4000, 1, 1280, 1, 144}, SizeCase{"Column", 1, 4000, 1, 4000, 256},
                      SizeCase{"Banner", 8192, 64, 1280, 10, 144},
                      // Aspect 1.3 exactly is wide; just below it is square.
                      SizeCase{"Aspect13", 1300, 1000, 1280, 984, 144},
                      SizeCase{"JustBelow13", 1299, 1000, 1280, 985, 256}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace fx
