// Shader programs on real GL: failure messages and the uniform-location cache.
#include "gl/program.h"

#include <string>
#include <ostream>
#include <vector>

#include "gl/fullscreen_triangle.h"
#include "tests/support/gl_fixture.h"

namespace fx {
namespace {

using test::GlTest;

const char kGoodVs[] = R"(#version 410 core
out vec2 vUV;
void main() { vUV = vec2(0.0); gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";
const char kBadVs[] = "#version 410 core\nvoid main() { gl_Position = nope; }\n";
const char kGoodFs[] = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform float uA;
uniform float uUnused;
uniform float uP[4];
void main() { fragColor = vec4(vUV, uA, uP[1]); }
)";
const char kBadFs[] = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = 1; }\n";
// Compiles, but its input does not match the vertex shader's vec2 output.
const char kMismatchedFs[] = R"(#version 410 core
in vec3 vUV;
out vec4 fragColor;
void main() { fragColor = vec4(vUV, 1.0); }
)";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

struct BuildFailureCase {
  const char* label;
  const char* vs;
  const char* fs;
  std::vector<std::string> prefixes;  // expected messages, each followed by a non-empty info log
};
void PrintTo(const BuildFailureCase& c, std::ostream* os) { *os << c.label; }

class ProgramFailureTest : public GlTest, public ::testing::WithParamInterface<BuildFailureCase> {};

TEST_P(ProgramFailureTest, LogsEachFailureWithTheProgramNameAndHoldsNoProgram) {
  const BuildFailureCase& c = GetParam();
  Program program;
  EXPECT_FALSE(program.build(c.vs, c.fs, "cctv-cap"));
  EXPECT_EQ(program.id(), 0u);
  ASSERT_EQ(messages().size(), c.prefixes.size());
  for (std::size_t i = 0; i < c.prefixes.size(); ++i) {
    EXPECT_TRUE(startsWith(messages()[i], c.prefixes[i])) << messages()[i];
    EXPECT_GT(messages()[i].size(), c.prefixes[i].size()) << "info log missing: " << messages()[i];
  }
  program.release();
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ProgramFailureTest,
    ::testing::Values(
        BuildFailureCase{"BadVertex", kBadVs, kGoodFs, {"shader 'cctv-cap' (vs) failed: "}},
        BuildFailureCase{"BadFragment", kGoodVs, kBadFs, {"shader 'cctv-cap' (fs) failed: "}},
        BuildFailureCase{"BothBad",
                         kBadVs,
                         kBadFs,
                         {"shader 'cctv-cap' (vs) failed: ", "shader 'cctv-cap' (fs) failed: "}},
        BuildFailureCase{"LinkFails", kGoodVs, kMismatchedFs, {"program 'cctv-cap' link failed: "}}),
    [](const ::testing::TestParamInfo<BuildFailureCase>& info) { return std::string(info.param.label); });

TEST_F(GlTest, CompileShaderReturnsNameOrZero) {
  GLuint good = compileShader(GL_FRAGMENT_SHADER, kGoodFs, "copy");
  EXPECT_NE(good, 0u);
  EXPECT_TRUE(glIsShader(good));
  glDeleteShader(good);
  EXPECT_TRUE(messages().empty());

  EXPECT_EQ(compileShader(GL_VERTEX_SHADER, kBadVs, "copy"), 0u);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(startsWith(messages()[0], "shader 'copy' (vs) failed: ")) << messages()[0];
}

TEST_F(GlTest, FailedRebuildDeletesThePreviousProgram) {
  Program program;
  ASSERT_TRUE(program.build(kGoodVs, kGoodFs, "copy"));
  const GLuint first = program.id();
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(glIsProgram(first));

  EXPECT_FALSE(program.build(kGoodVs, kBadFs, "copy"));
  EXPECT_EQ(program.id(), 0u);
  EXPECT_FALSE(glIsProgram(first));

  ASSERT_TRUE(program.build(kGoodVs, kGoodFs, "copy"));
  const GLuint second = program.id();
  program.release();
  EXPECT_EQ(program.id(), 0u);
  EXPECT_FALSE(glIsProgram(second));
  program.release();  // releasing twice is harmless
}

// Counts glGetUniformLocation calls by routing GLEW's entry point through a
// forwarding spy; the real GL answers every call.
class UniformCacheTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    real_ = __glewGetUniformLocation;
    calls_ = 0;
    __glewGetUniformLocation = &spy;
  }
  void TearDown() override {
    __glewGetUniformLocation = real_;
    GlTest::TearDown();
  }
  static GLint GLAPIENTRY spy(GLuint program, const GLchar* name) {
    ++calls_;
    return real_(program, name);
  }
  static int calls() { return calls_; }

 private:
  static inline PFNGLGETUNIFORMLOCATIONPROC real_ = nullptr;
  static inline int calls_ = 0;
};

TEST_F(UniformCacheTest, LookupWithoutProgramIsMinusOneWithoutGl) {
  Program program;
  EXPECT_EQ(program.uniform("uA"), -1);
  EXPECT_EQ(program.uniform("uA"), -1);
  EXPECT_EQ(calls(), 0);
}

TEST_F(UniformCacheTest, EachNameQueriesGlOncePerBuild) {
  Program program;
  EXPECT_EQ(program.uniform("uA"), -1);  // cached while empty, must not survive the build
  ASSERT_TRUE(program.build(kGoodVs, kGoodFs, "copy"));

  const GLint a = program.uniform("uA");
  EXPECT_GE(a, 0);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(program.uniform("uA"), a);
  EXPECT_EQ(calls(), 1);

  // Declared but unused: inactive, and the -1 is cached like any location.
  EXPECT_EQ(program.uniform("uUnused"), -1);
  EXPECT_EQ(program.uniform("uUnused"), -1);
  EXPECT_EQ(calls(), 2);

  // "uP[0]" and "uP" are different names with separate entries, and a name
  // that is a prefix of a cached one is not mistaken for it.
  const GLint p0 = program.uniform("uP[0]");
  EXPECT_GE(p0, 0);
  EXPECT_EQ(program.uniform("uP"), p0);  // GL maps the bare array name to element 0
  EXPECT_EQ(calls(), 4);
  EXPECT_EQ(program.uniform("u"), -1);
  EXPECT_EQ(calls(), 5);
  EXPECT_EQ(program.uniform("uP[0]"), p0);
  EXPECT_EQ(program.uniform("uP"), p0);
  EXPECT_EQ(calls(), 5);

  // A rebuild empties the cache: the same name is asked of GL afresh.
  ASSERT_TRUE(program.build(kGoodVs, kGoodFs, "copy"));
  EXPECT_GE(program.uniform("uA"), 0);
  EXPECT_EQ(calls(), 6);

  // After release every lookup is -1 again, without GL.
  program.release();
  EXPECT_EQ(program.uniform("uA"), -1);
  EXPECT_EQ(calls(), 6);
}

// Each typed setter reaches a uniform of its own type; names the program
// does not use are passed over without touching GL's state.
TEST_F(GlTest, TypedSettersUploadToTheirUniforms) {
  const char fs[] = R"(#version 410 core
out vec4 fragColor;
uniform int uI;
uniform float uF;
uniform vec2 uV2;
uniform vec3 uV3;
uniform vec4 uV4;
uniform float uArr[3];
void main() { fragColor = vec4(float(uI) + uF + uV2.y + uV3.z + uV4.w + uArr[2]); }
)";
  Program program;
  ASSERT_TRUE(program.build(kGoodVs, fs, "setters"));
  glUseProgram(program.id());
  program.set("uI", 7);
  program.set("uF", 0.5f);
  program.set("uV2", 1.0f, 2.0f);
  program.set("uV3", 3.0f, 4.0f, 5.0f);
  program.set("uV4", 6.0f, 7.0f, 8.0f, 9.0f);
  const float array[3] = {10.0f, 11.0f, 12.0f};
  program.setArray("uArr", array, 3);
  program.set("uMissing", 1.0f);
  program.set("uMissing2", 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  GLint i = 0;
  glGetUniformiv(program.id(), program.uniform("uI"), &i);
  EXPECT_EQ(i, 7);
  const struct {
    const char* name;
    std::vector<float> expected;
  } floats[] = {{"uF", {0.5f}},
                {"uV2", {1.0f, 2.0f}},
                {"uV3", {3.0f, 4.0f, 5.0f}},
                {"uV4", {6.0f, 7.0f, 8.0f, 9.0f}},
                {"uArr[1]", {11.0f}},
                {"uArr[2]", {12.0f}}};
  for (const auto& f : floats) {
    float got[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    glGetUniformfv(program.id(), program.uniform(f.name), got);
    for (std::size_t k = 0; k < f.expected.size(); ++k) EXPECT_EQ(got[k], f.expected[k]) << f.name << "[" << k << "]";
  }
  glUseProgram(0);
  program.release();
}

}  // namespace
}  // namespace fx
