// FxPlugin from the inside: parameter rows of other descriptors (toggles,
// events, options, the analysis rows), display-text parsing, text and beat
// hooks, the frame record handed to the effect, and GL lifecycle edge cases.
#include <cmath>
#include <limits>

#include "gl/gl.h"
#include "tests/plugin/core_fixture.h"

namespace fx::test {
namespace {

// For the tests that own an FxPlugin as a local and call initGL themselves instead of going
// through plugMain.
const ffgl::ViewportStruct kViewport{0, 0, 64, 48};

// Builds a descriptor around a test's own rows. The array arrives as a bare pointer, so count has
// to match its length by hand. The default create function gives a RecordingEffect, which effectOf
// can read back after a frame.
EffectDesc descriptor(const ParamDef* params, int count, std::uint32_t flags = 0,
                      Effect* (*create)(const EffectDesc&) = &createRecordingEffect) {
  return EffectDesc{"Zt04", "FX Test Rows", "fx-test-rows", "rows", flags, params, count, create};
}

TEST(FxPluginRows, KindsAreRegisteredWithTheirHostTypesAndDefaults) {
  // Columns as the tests use them: name, kind, default, group, option names split by "|", display
  // text.
  const ParamDef rows[] = {
      {"On", ParamKind::Toggle, 0.7f, nullptr, nullptr, nullptr},
      {"Off", ParamKind::Toggle, 0.5f, nullptr, nullptr, nullptr},
      {"Fire", ParamKind::Event, 1.0f, nullptr, nullptr, nullptr},
      {"Pick", ParamKind::Option, 2.0f, "G", "a|b|", nullptr},
      {"Big", ParamKind::Range, 1.5f, "", nullptr, nullptr},
  };
  const EffectDesc desc = descriptor(rows, 5);
  FxPlugin plugin(desc);
  ASSERT_EQ(plugin.numParams(), 6u);  // 5 rows + "Mix"
  EXPECT_EQ(plugin.paramType(0), ffgl::kTypeBoolean);
  // A toggle's default is forced to 0 or 1: 0.7 becomes 1, while exactly 0.5 becomes 0, so half
  // counts as off.
  EXPECT_EQ(plugin.paramDefault(0), 1.0f);
  EXPECT_EQ(plugin.paramDefault(1), 0.0f);
  EXPECT_EQ(plugin.paramType(2), ffgl::kTypeEvent);
  // An event row starts at rest: the 1.0 written in its row is dropped.
  EXPECT_EQ(plugin.paramDefault(2), 0.0f);
  EXPECT_EQ(plugin.paramType(3), ffgl::kTypeOption);
  EXPECT_EQ(plugin.paramDefault(3), 2.0f);
  ASSERT_EQ(plugin.numParamElements(3), 3);  // "a|b|": the last name is empty
  EXPECT_STREQ(plugin.paramElementName(3, 0), "a");
  EXPECT_STREQ(plugin.paramElementName(3, 1), "b");
  EXPECT_STREQ(plugin.paramElementName(3, 2), "");
  // Starts at -1 so that a call returning true without writing the value is caught. An element's
  // value is its position, here 2.
  float value = -1.0f;
  ASSERT_TRUE(plugin.paramElementValue(3, 2, &value));
  EXPECT_EQ(value, 2.0f);
  EXPECT_STREQ(plugin.paramGroup(3), "G");
  EXPECT_STREQ(plugin.paramGroup(4), "");  // empty group: none
  EXPECT_EQ(plugin.paramType(4), ffgl::kTypeStandard);
  EXPECT_EQ(plugin.paramDefault(4), 1.5f);  // registered as written, clamped only on copy
  EXPECT_STREQ(plugin.paramName(5), "Mix");
  EXPECT_STREQ(plugin.paramGroup(5), "Mix");
}

// With kEffectUsesSubject two more rows come after "Mix", so for n descriptor rows "Mix" is n,
// "Person" n + 1 and "Edge Soft" n + 2; here 2, 3 and 4.
TEST(FxPluginRows, AnalysisRowsFollowMix) {
  const EffectDesc desc = descriptor(kCoreParams, 2, kEffectUsesSubject);
  FxPlugin plugin(desc);
  ASSERT_EQ(plugin.numParams(), 5u);
  EXPECT_STREQ(plugin.paramName(2), "Mix");
  EXPECT_STREQ(plugin.paramName(3), "Person");
  EXPECT_EQ(plugin.paramType(3), ffgl::kTypeOption);
  EXPECT_STREQ(plugin.paramGroup(3), "Person");
  EXPECT_EQ(plugin.paramDefault(3), 0.0f);
  const char* options[] = {"Auto", "AI Person", "Input Alpha", "Whole Frame"};
  ASSERT_EQ(plugin.numParamElements(3), 4);
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_STREQ(plugin.paramElementName(3, j), options[j]);
    float value = -1.0f;
    ASSERT_TRUE(plugin.paramElementValue(3, j, &value));
    EXPECT_EQ(value, static_cast<float>(j));
  }
  EXPECT_STREQ(plugin.paramName(4), "Edge Soft");
  EXPECT_STREQ(plugin.paramGroup(4), "Person");
  EXPECT_EQ(plugin.paramDefault(4), 0.25f);
  EXPECT_STREQ(plugin.getParameterDisplay(4), "25 %");
}

// The upper bound depends on the row: 1 for a toggle, the number of names minus one for an option.
// Indices 0 and 1 are the rows below, 2 is "Mix", and 3 and 4 are the analysis rows.
TEST(FxPluginRows, SetClampsByKind) {
  const ParamDef rows[] = {
      {"Toggle", ParamKind::Toggle, 0.0f, nullptr, nullptr, nullptr},
      {"Option", ParamKind::Option, 0.0f, nullptr, "x|y|z", nullptr},
  };
  const EffectDesc desc = descriptor(rows, 2, kEffectUsesSubject);
  FxPlugin plugin(desc);
  struct Case {
    uint32_t index;
    float set;
    float stored;
  };
  const Case cases[] = {
      {0, 0.3f, 0.3f},  // a toggle keeps what it is given inside 0..1
      {0, 2.0f, 1.0f},  {1, 1.4f, 1.4f},  // an option value is not rounded
      {1, 7.0f, 2.0f},  // three options: 0..2
      {1, -1.0f, 0.0f}, {3, 7.0f, 3.0f},  // "Person": four options
      {4, 1.25f, 1.0f},                   // "Edge Soft"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plugin.setFloatParameter(c.index, c.set), ffgl::kSuccess);
    EXPECT_EQ(plugin.getFloatParameter(c.index), c.stored) << c.index << " " << c.set;
  }
  // Index 5 is the first one past the end: the write is refused and the read gives 0 instead of
  // failing.
  EXPECT_EQ(plugin.setFloatParameter(5, 0.5f), ffgl::kFail);
  EXPECT_EQ(plugin.getFloatParameter(5), 0.0f);
}

// Display text has the form "min|max|format", and a Range value is shown as min + (max - min) *
// value. For "Format" at 0.5 that is -1 + 2 * 0.5 = 0, printed with its sign. Missing parts fall
// back to 0, 1 and two decimals.
TEST(FxPluginRows, DisplayTextParsing) {
  const ParamDef rows[] = {
      {"Raw", ParamKind::Range, 0.3f, nullptr, nullptr, nullptr},
      {"Words", ParamKind::Range, 0.5f, nullptr, nullptr, "abc"},
      {"MinOnly", ParamKind::Range, 0.5f, nullptr, nullptr, "5"},
      {"NoFormat", ParamKind::Range, 0.5f, nullptr, nullptr, "0|10"},
      {"Format", ParamKind::Range, 0.5f, nullptr, nullptr, "-1|1|%+.3f units"},
      {"Unsafe", ParamKind::Range, 0.5f, nullptr, nullptr, "0|10|%s %n"},
      {"TwoFloats", ParamKind::Range, 0.5f, nullptr, nullptr, "0|10|%f %f"},
      {"Toggle", ParamKind::Toggle, 1.0f, nullptr, nullptr, "0|10|%.0f"},
  };
  const EffectDesc desc = descriptor(rows, 8);
  FxPlugin plugin(desc);
  EXPECT_STREQ(plugin.getParameterDisplay(0), "0.30");
  EXPECT_STREQ(plugin.getParameterDisplay(1), "0.50");   // no number: 0..1, "%.2f"
  EXPECT_STREQ(plugin.getParameterDisplay(2), "3.00");   // min 5, max 1: 5 + (1 - 5) * 0.5
  EXPECT_STREQ(plugin.getParameterDisplay(3), "5.00");   // range read, no format
  EXPECT_STREQ(plugin.getParameterDisplay(4), "+0.000 units");
  // A printf-style format must take exactly one float: %s and %n would treat the argument as a
  // pointer, and a second %f would read an argument that was not passed. The range still applies,
  // hence 5 and not 0.5.
  EXPECT_STREQ(plugin.getParameterDisplay(5), "5.00");   // not a float format: plain number
  EXPECT_STREQ(plugin.getParameterDisplay(6), "5.00");   // two conversions: plain number
  // If the row's text were applied to a toggle, this would read "10".
  EXPECT_STREQ(plugin.getParameterDisplay(7), "1.00");   // not a Range row: the value
  EXPECT_STREQ(plugin.getParameterDisplay(8), "100 %");  // "Mix"
  EXPECT_STREQ(plugin.getParameterDisplay(9), "");       // no such row
}

// Hosts read the result as a C string, so even an index far out of range gives an empty string,
// not null.
TEST(FxPluginHooks, TextReadsAreEmptyAndTextWritesRefused) {
  FxPlugin plugin(kPluginEffect);
  for (uint32_t i : {0u, 1u, 2u, 3u, 1000u}) {
    ASSERT_NE(plugin.getTextParameter(i), nullptr);
    EXPECT_STREQ(plugin.getTextParameter(i), "");
    EXPECT_EQ(plugin.setTextParameter(i, "text"), ffgl::kFail);
  }
}

// Tempo and phase are judged separately: a call may change one and leave the other. Tempo is taken
// above 0 and up to 999; a phase is wrapped into 0..1 with 1 itself excluded, so -0.25 is stored
// as 0.75.
TEST(FxPluginHooks, BeatInfoRules) {
  FxPlugin plugin(kPluginEffect);
  EXPECT_EQ(plugin.tempo(), 120.0f);
  EXPECT_EQ(plugin.phase(), 0.0f);
  struct Case {
    float bpm;
    float phase;
    float storedBpm;
    float storedPhase;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The order matters: all cases run on one plugin, and a refused value is expected to leave the
  // one stored by an earlier case. The 128 in the second and third rows comes from the first.
  const Case cases[] = {
      {128.0f, 0.5f, 128.0f, 0.5f},
      {0.0f, 3.25f, 128.0f, 0.25f},      // tempo 0 ignored; phase wraps
      {1000.0f, -0.25f, 128.0f, 0.75f},  // tempo 1000 ignored
      {999.0f, 2.5f, 999.0f, 0.5f},
      {nan, nan, 999.0f, 0.5f},  // neither changes
      {-5.0f, inf, 999.0f, 0.5f},
      {60.0f, 1e7f, 60.0f, 0.5f},       // huge phase ignored
      {60.0f, -1e-9f, 60.0f, 0.0f},     // wraps to 1 in single precision: stored as 0
  };
  for (const Case& c : cases) {
    plugin.setBeatInfo(c.bpm, c.phase);
    EXPECT_EQ(plugin.tempo(), c.storedBpm) << c.bpm << " " << c.phase;
    EXPECT_EQ(plugin.phase(), c.storedPhase) << c.bpm << " " << c.phase;
  }
}

class FxPluginGlTest : public CoreTest {};

// Runs through plugMain, as a host would, and then reads what the effect recorded. The floats
// compared here are exact in binary (0.625 is 5/8, 0.703125 is 45/64), so plain equality holds.
TEST_F(FxPluginGlTest, FrameRecordCarriesInputHostAndSubjectDefaults) {
  FxPlugin* plugin = instantiate();
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(setParam(plugin, 0, 0.75f));
  ASSERT_TRUE(setParam(plugin, 2, 0.5f));  // "Mix"
  ffgl::SetBeatInfoStruct beat{140.0f, 0.5f};
  ASSERT_EQ(plugMain(ffgl::kSetBeatInfo, ffgl::mixedFromPointer(&beat), plugin).uintValue, ffgl::kSuccess);
  ASSERT_TRUE(process(plugin));
  const RecordingEffect& effect = effectOf(plugin);
  const Frame& f = effect.last;
  EXPECT_EQ(f.width, 64);
  EXPECT_EQ(f.height, 48);
  EXPECT_EQ(f.inputTexture, inputTexture_);
  EXPECT_EQ(f.maxU, 0.625f);     // 1280 / 2048
  EXPECT_EQ(f.maxV, 0.703125f);  // 720 / 1024
  EXPECT_EQ(f.outputFramebuffer, framebuffer_);
  EXPECT_EQ(f.bpm, 140.0f);
  EXPECT_EQ(f.barPhase, 0.5f);
  EXPECT_EQ(f.mix, 0.5f);
  // The effect gets the descriptor rows in order with "Mix" as the last entry.
  EXPECT_EQ(effect.lastParams, (std::vector<float>{0.75f, 1.0f, 0.5f}));  // "Beta" 1.5 copied in clamped
  // A real texture is supplied even when no mask is active, so an effect can sample it without a
  // special case.
  EXPECT_NE(f.maskTexture, 0u);
  EXPECT_FALSE(f.maskActive);
  const SubjectState defaults;
  EXPECT_FALSE(effect.lastSubject.hasPerson);
  EXPECT_FALSE(effect.lastSubject.valid);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(effect.lastSubject.box[i], defaults.box[i]);
  // The loop only compares against SubjectState's own defaults; these literals also pin the
  // numbers, so changing a default fails here.
  EXPECT_EQ(effect.lastSubject.box[0], 0.3f);
  EXPECT_EQ(effect.lastSubject.frameLum[1], 0.45f);
  // The white mask is one texel of 255.
  GLint width = 0;
  glBindTexture(GL_TEXTURE_2D, f.maskTexture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  unsigned char texel[4] = {0, 0, 0, 0};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texel);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(texel[0], 255);
}

// Three frames on one plugin: no analysis wanted, analysis in "Auto", then analysis wanted but
// "Person" set to the whole frame. The first frame's mask name is kept to tell the white texture
// from the refined one.
TEST_F(FxPluginGlTest, AnalysisMaskFollowsThePersonModeWhenTheEffectWantsIt) {
  const EffectDesc desc = descriptor(kCoreParams, 2, kEffectUsesSubject);
  FxPlugin plugin(desc);
  ASSERT_EQ(plugin.initGL(kViewport), ffgl::kSuccess);
  RecordingEffect& effect = effectOf(&plugin);
  effect.analysisWanted = false;
  ASSERT_EQ(plugin.processOpenGL(record_), ffgl::kSuccess);
  EXPECT_FALSE(effect.last.maskActive);  // no analysis this frame: the driver's own white mask
  const GLuint white = effect.last.maskTexture;
  EXPECT_NE(white, 0u);
  effect.analysisWanted = true;
  ASSERT_EQ(plugin.processOpenGL(record_), ffgl::kSuccess);
  EXPECT_TRUE(effect.last.maskActive);  // "Auto"
  EXPECT_NE(effect.last.maskTexture, 0u);
  EXPECT_NE(effect.last.maskTexture, white);  // the subject's refined mask
  // The setter keeps 2.6 as it is; rounding happens when the mode is read for the frame.
  ASSERT_EQ(plugin.setFloatParameter(3, 2.6f), ffgl::kSuccess);  // rounds to 3, "Whole Frame"
  ASSERT_EQ(plugin.processOpenGL(record_), ffgl::kSuccess);
  EXPECT_FALSE(effect.last.maskActive);
  EXPECT_EQ(effect.last.maskTexture, white);  // one white texture serves plugin and subject
  // The test owns this plugin, so it releases the GL objects itself before the plugin goes out of
  // scope.
  plugin.deinitGL();
}

TEST_F(FxPluginGlTest, DeinitTwiceIsHarmlessAndReinitWorks) {
  FxPlugin plugin(kPluginEffect);
  ASSERT_EQ(plugin.initGL(kViewport), ffgl::kSuccess);
  ASSERT_EQ(plugin.processOpenGL(record_), ffgl::kSuccess);
  EXPECT_EQ(plugin.deinitGL(), ffgl::kSuccess);
  EXPECT_EQ(plugin.deinitGL(), ffgl::kSuccess);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(plugin.processOpenGL(record_), ffgl::kFail);  // not ready after deinit
  ASSERT_EQ(plugin.initGL(kViewport), ffgl::kSuccess);
  EXPECT_EQ(plugin.processOpenGL(record_), ffgl::kSuccess);
  const RecordingEffect& effect = effectOf(&plugin);
  // One effect object lives through both GL lifetimes, so its counts add up. They are read before
  // the last deinitGL: the two deinits match the back-to-back calls above, so an effect has to
  // accept a repeated one. The frame refused in between adds no render.
  EXPECT_EQ(effect.inits, 2);
  EXPECT_EQ(effect.deinits, 2);
  EXPECT_EQ(effect.renders, 2);
  EXPECT_EQ(plugin.deinitGL(), ffgl::kSuccess);
}

// Releasing GL objects that were not created still counts as success and must leave no GL error
// for the host.
TEST_F(FxPluginGlTest, DeinitWithoutInitReleasesNothing) {
  FxPlugin plugin(kPluginEffect);
  EXPECT_EQ(plugin.deinitGL(), ffgl::kSuccess);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(plugin.processOpenGL(record_), ffgl::kFail);
}

// A missing effect is not an init error: the instance comes up, nothing is logged, and the failure
// shows only when a frame is asked for. An effect whose own GL init fails is different, as that is
// refused and logged.
TEST_F(FxPluginGlTest, WithoutAnEffectGlInitSucceedsAndProcessingFails) {
  const EffectDesc desc = descriptor(kCoreParams, 2, 0, &createNoEffect);
  FxPlugin plugin(desc);
  EXPECT_EQ(plugin.initGL(kViewport), ffgl::kSuccess);
  EXPECT_EQ(plugin.processOpenGL(record_), ffgl::kFail);
  EXPECT_EQ(plugin.deinitGL(), ffgl::kSuccess);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace fx::test
