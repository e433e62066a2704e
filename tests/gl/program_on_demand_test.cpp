// Programs built on first use: built once, a failed build logged once and
// not tried again, built anew after release.
#include "gl/program_on_demand.h"

#include <string>

#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

const char kGoodFs[] = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform float uA;
void main() { fragColor = vec4(vUV, uA, 1.0); }
)";
const char kBadFs[] = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = 1; }\n";

struct OnDemandCase {
  const char* label;
  const char* fragment;
  bool builds;
};

class ProgramOnDemandTest : public GlTest, public ::testing::WithParamInterface<OnDemandCase> {};

TEST_P(ProgramOnDemandTest, BuildsAtTheFirstUseOnlyAndAgainAfterRelease) {
  const OnDemandCase& c = GetParam();
  ProgramOnDemand program;
  EXPECT_FALSE(program.built()) << "nothing is built before the first use";
  int sourcesMade = 0;
  const auto source = [&] {
    ++sourcesMade;
    return std::string(c.fragment);
  };
  Program* first = program.ready("person-key-glow", source);
  EXPECT_EQ(sourcesMade, 1);
  EXPECT_EQ(program.built(), c.builds);
  EXPECT_EQ(first != nullptr, c.builds);
  if (first) {
    EXPECT_NE(first->id(), 0u);
    EXPECT_TRUE(glIsProgram(first->id()));
    EXPECT_GE(first->uniform("uA"), 0);
  }
  const std::size_t logged = messages().size();
  EXPECT_EQ(logged > 0, !c.builds) << "a failed build is logged";

  // Later uses neither make the source again nor compile, also after a failure.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(program.ready("person-key-glow", source), first);
  EXPECT_EQ(sourcesMade, 1);
  EXPECT_EQ(messages().size(), logged);

  const GLuint id = first ? first->id() : 0;
  program.release();
  EXPECT_FALSE(program.built());
  if (id != 0) {
    EXPECT_FALSE(glIsProgram(id)) << "release deletes the GL program";
  }
  // After a release (a host's de-initialisation) the next use builds again.
  EXPECT_EQ(program.ready("person-key-glow", source) != nullptr, c.builds);
  EXPECT_EQ(sourcesMade, 2);
  program.release();
}

INSTANTIATE_TEST_SUITE_P(Fragments, ProgramOnDemandTest,
                         ::testing::Values(OnDemandCase{"builds", kGoodFs, true},
                                           OnDemandCase{"fails", kBadFs, false}),
                         [](const ::testing::TestParamInfo<OnDemandCase>& info) { return info.param.label; });

}  // namespace
}  // namespace fx
