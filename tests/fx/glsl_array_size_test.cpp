// glslArraySize: the size a GLSL text declares for a uniform array, read at
// compile time so that a static_assert ties it to a C++ constant.
#include "fx/glsl_array_size.h"

#include <gtest/gtest.h>

namespace fx {
namespace {

TEST(GlslArraySize, ReadsTheDeclaredSizeOfTheNamedArrayOnly) {
  struct Case {
    const char* source;
    const char* name;
    int expected;
  };
  const Case cases[] = {
      {"uniform float uShift[128];", "uShift", 128},
      {"uniform vec2 uGrid; // of uShift (x, y)\nuniform float uShift[8];", "uShift", 8},
      {"uniform float uShiftX[4];\nuniform float uShift[6];", "uShift", 6},  // a longer name is another array
      {"uniform float xuShift[4];\nuniform float uShift[6];", "uShift", 6},  // so is one that ends in it
      {"uniform float uShift[4];\nvoid main() { float a = uShift[1]; }", "uShift", 4},  // the first one counts
      {"uniform float uOther[4];", "uShift", -1},
      {"uniform float uShift[N];", "uShift", -1},
      {"uniform float uShift[12", "uShift", -1},
      {"", "uShift", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(glslArraySize(c.source, c.name), c.expected) << c.source;
  static_assert(glslArraySize("uniform float uP[32];", "uP") == 32, "evaluated while compiling");
}

}  // namespace
}  // namespace fx
