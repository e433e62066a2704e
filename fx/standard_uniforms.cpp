/*
 * Feeds one frame's textures, timing, parameter values and subject data to an effect's program
 * just before it draws. PassEffect calls it ahead of the subclass's extra uniforms, which rely on
 * the program it leaves current. A frame without subject state gets constant defaults instead.
 */
#include "fx/standard_uniforms.h"

#include <algorithm>

#include "fx/shader_source.h"

namespace fx {
namespace {

// Floats hold whole numbers exactly up to 16777216, far above this limit.
constexpr std::int64_t kFrameWrap = 100000;  // keeps uFrame exact in a float

// What a frame without a subject sees: the state of an idle analysis.
const SubjectState kIdleSubject{};

float flag(bool value) { return value ? 1.0f : 0.0f; }

}  // namespace

void setStandardUniforms(Program& program, const Frame& frame, int paramCount) {
  const SubjectState& subject = frame.subject != nullptr ? *frame.subject : kIdleSubject;

  glUseProgram(program.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
  // A sampler uniform takes the texture unit's index, not the texture's name.
  program.set("uIn", 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, frame.maskTexture);
  program.set("uMask", 1);

  program.set("uMax", frame.maxU, frame.maxV);
  program.set("uRes", static_cast<float>(frame.width), static_cast<float>(frame.height));
  program.set("uTime", static_cast<float>(frame.time));
  program.set("uMix", frame.mix);

  // Some drivers name a uniform array by its first element only.
  const char* params = program.uniform("uP[0]") >= 0 ? "uP[0]" : "uP";
  if (program.uniform(params) >= 0) {
    // All 32 values are sent each time, so with 5 rows, slots 5 to 31 read zero. Stopping at
    // paramCount also keeps out "Mix", which follows the effect's rows in frame.params.
    float values[kParamSlots] = {};
    const int count = frame.params != nullptr ? std::min(paramCount, kParamSlots) : 0;
    for (int i = 0; i < count; ++i) values[i] = frame.params[i];
    program.setArray(params, values, kParamSlots);
  }

  program.set("uBox", subject.box[0], subject.box[1], subject.box[2], subject.box[3]);
  program.set("uHead", subject.head[0], subject.head[1], subject.head[2]);
  program.set("uFace", subject.face[0], subject.face[1], subject.face[2], subject.face[3]);
  program.set("uHasFace", flag(subject.hasFace));
  program.set("uHasPerson", flag(subject.hasPerson));
  program.set("uPerson", flag(frame.maskActive));
  program.set("uBeat", frame.barPhase);
  // The remainder is taken on the 64-bit integer before the cast: frame 250007 gives 50007.
  program.set("uFrame", static_cast<float>(frame.frameNumber % kFrameWrap));
  program.set("uPLum", subject.personLum[0], subject.personLum[1], subject.personLum[2]);
  program.set("uFLum", subject.frameLum[0], subject.frameLum[1], subject.frameLum[2]);
}

}  // namespace fx
