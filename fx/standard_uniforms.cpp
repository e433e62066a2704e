#include "fx/standard_uniforms.h"

#include <algorithm>

namespace fx {
namespace {

constexpr int kParamSlots = 32;       // size of the uP array in the shader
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
  GLint loc = program.uniform("uIn");
  if (loc >= 0) glUniform1i(loc, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, frame.maskTexture);
  loc = program.uniform("uMask");
  if (loc >= 0) glUniform1i(loc, 1);

  loc = program.uniform("uMax");
  if (loc >= 0) glUniform2f(loc, frame.maxU, frame.maxV);
  loc = program.uniform("uRes");
  if (loc >= 0) glUniform2f(loc, static_cast<float>(frame.width), static_cast<float>(frame.height));
  loc = program.uniform("uTime");
  if (loc >= 0) glUniform1f(loc, static_cast<float>(frame.time));
  loc = program.uniform("uMix");
  if (loc >= 0) glUniform1f(loc, frame.mix);

  loc = program.uniform("uP[0]");
  if (loc < 0) loc = program.uniform("uP");
  if (loc >= 0) {
    float values[kParamSlots] = {};
    const int count = frame.params != nullptr ? std::min(paramCount, kParamSlots) : 0;
    for (int i = 0; i < count; ++i) values[i] = frame.params[i];
    glUniform1fv(loc, kParamSlots, values);
  }

  loc = program.uniform("uBox");
  if (loc >= 0) glUniform4f(loc, subject.box[0], subject.box[1], subject.box[2], subject.box[3]);
  loc = program.uniform("uHead");
  if (loc >= 0) glUniform3f(loc, subject.head[0], subject.head[1], subject.head[2]);
  loc = program.uniform("uFace");
  if (loc >= 0) glUniform4f(loc, subject.face[0], subject.face[1], subject.face[2], subject.face[3]);
  loc = program.uniform("uHasFace");
  if (loc >= 0) glUniform1f(loc, flag(subject.hasFace));
  loc = program.uniform("uHasPerson");
  if (loc >= 0) glUniform1f(loc, flag(subject.hasPerson));
  loc = program.uniform("uPerson");
  if (loc >= 0) glUniform1f(loc, flag(frame.maskActive));
  loc = program.uniform("uBeat");
  if (loc >= 0) glUniform1f(loc, frame.barPhase);
  loc = program.uniform("uFrame");
  if (loc >= 0) glUniform1f(loc, static_cast<float>(frame.frameNumber % kFrameWrap));
  loc = program.uniform("uPLum");
  if (loc >= 0) glUniform3f(loc, subject.personLum[0], subject.personLum[1], subject.personLum[2]);
  loc = program.uniform("uFLum");
  if (loc >= 0) glUniform3f(loc, subject.frameLum[0], subject.frameLum[1], subject.frameLum[2]);
}

}  // namespace fx
