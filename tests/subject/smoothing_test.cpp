// How the state effects read follows the analysis results.
#include "subject/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fx {
namespace {

// Checks takeOver and smoothTowards on plain structs, without a GL context or a worker. takeOver
// fills a SubjectState from a SubjectResult: whole while the state is invalid, otherwise only the
// flags, measures and time. smoothTowards then moves places and luma towards a result as frame
// time passes. The tests share this one person, which has no face set, so a test that needs a face
// adds its own.
SubjectResult personResult() {
  SubjectResult r;
  r.hasPerson = true;
  r.box[0] = 0.2f, r.box[1] = 0.1f, r.box[2] = 0.6f, r.box[3] = 0.95f;
  r.head[0] = 0.4f, r.head[1] = 0.8f, r.head[2] = 0.05f;
  r.coverage = 0.3f;
  r.maskMotion = 0.01f;
  r.personLum[0] = 0.2f, r.personLum[1] = 0.5f, r.personLum[2] = 0.7f;
  r.frameLum[0] = 0.05f, r.frameLum[1] = 0.3f, r.frameLum[2] = 0.8f;
  return r;
}

TEST(TakeOver, FirstResultIsCopiedWholeLaterOnesOnlyTheirMeasures) {
  SubjectState state;
  const SubjectResult first = personResult();
  takeOver(state, first, 2.5);
  EXPECT_TRUE(state.valid);
  EXPECT_EQ(state.time, 2.5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.box[i], first.box[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.personLum[i], first.personLum[i]);

  SubjectResult second = first;
  second.box[0] = 0.5f;
  second.head[1] = 0.5f;
  second.frameLum[1] = 0.9f;
  second.hasFace = true;
  second.face[2] = 0.5f;
  second.faceScore = 0.9f;
  second.coverage = 0.4f;
  second.maskMotion = 0.2f;
  second.inputHasAlpha = true;
  // The person vanishes while the box changes, so the flag must drop at once and the old box must
  // stay.
  second.hasPerson = false;
  takeOver(state, second, 3.0);
  // Yes/no answers and this frame's measures at once...
  EXPECT_FALSE(state.hasPerson);
  EXPECT_TRUE(state.hasFace);
  EXPECT_EQ(state.faceScore, 0.9f);
  EXPECT_EQ(state.coverage, 0.4f);
  EXPECT_EQ(state.maskMotion, 0.2f);
  EXPECT_TRUE(state.inputHasAlpha);
  EXPECT_EQ(state.time, 3.0);
  // ...places and luma only by smoothing.
  EXPECT_EQ(state.box[0], first.box[0]);
  EXPECT_EQ(state.head[1], first.head[1]);
  EXPECT_EQ(state.frameLum[1], first.frameLum[1]);
  // The first result had no face, so the coordinate is still 0 although hasFace is already true;
  // 0.5 has to come through smoothTowards.
  EXPECT_EQ(state.face[2], 0.0f);

  // Invalid again (a GL re-initialisation): the next result is copied whole.
  state.valid = false;
  // The same result that left box[0] at 0.2 now sets it to 0.5: only the valid flag differs.
  takeOver(state, second, 4.0);
  EXPECT_EQ(state.box[0], 0.5f);
  EXPECT_EQ(state.head[1], 0.5f);
  EXPECT_EQ(state.face[2], 0.5f);
}

TEST(Smoothing, MovesAtItsRatesAndNotWithoutTime) {
  SubjectState state;
  takeOver(state, SubjectResult(), 0.0);
  const SubjectState before = state;
  const SubjectResult target = personResult();
  // Unguarded, a negative interval would extrapolate: at -0.5 s the factor 1 - exp(7) is about
  // -1096, throwing every place far from its target.
  for (double dt : {0.0, -0.5}) {
    smoothTowards(state, target, dt);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state.box[i], before.box[i]) << dt;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state.head[i], before.head[i]) << dt;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state.frameLum[i], before.frameLum[i]) << dt;
  }
  const double dt = 1.0 / 60.0;
  smoothTowards(state, target, dt);
  // Share of the remaining distance covered in one frame: 14 / 60 = 0.233 and exp(-0.233) = 0.792,
  // leaving 0.208. The exponential makes two half steps equal one whole step, so the motion does
  // not depend on the frame rate.
  const float k = static_cast<float>(1.0 - std::exp(-14.0 * dt));   // about 0.208
  const float k2 = static_cast<float>(1.0 - std::exp(-3.0 * dt));   // about 0.049
  EXPECT_NEAR(k, 0.208f, 0.001f);
  EXPECT_NEAR(k2, 0.049f, 0.001f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(state.box[i], before.box[i] + (target.box[i] - before.box[i]) * k);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(state.head[i], before.head[i] + (target.head[i] - before.head[i]) * k);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(state.personLum[i], before.personLum[i] + (target.personLum[i] - before.personLum[i]) * k2);
    EXPECT_FLOAT_EQ(state.frameLum[i], before.frameLum[i] + (target.frameLum[i] - before.frameLum[i]) * k2);
  }
  // Many frames later everything has arrived.
  for (int n = 0; n < 600; ++n) smoothTowards(state, target, dt);
  // Ten seconds leave practically no distance; the tolerances absorb float rounding, which can
  // stall the last tiny steps, sooner at the slower luma rate.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(state.box[i], target.box[i], 1e-5f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(state.frameLum[i], target.frameLum[i], 1e-4f);
}

TEST(Smoothing, FaceAppearsAtOnceThenFollowsAndStaysWhenLost) {
  SubjectState state;
  takeOver(state, personResult(), 0.0);
  SubjectResult target = personResult();
  target.hasFace = true;
  target.face[0] = 0.3f, target.face[1] = 0.7f, target.face[2] = 0.4f, target.face[3] = 0.85f;
  smoothTowards(state, target, 1.0 / 60.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.face[i], target.face[i]);  // all four at once

  SubjectResult moved = target;
  moved.face[0] = 0.5f, moved.face[2] = 0.6f;
  // No takeOver runs between these calls, so smoothTowards itself has to tell a first face from
  // one it already follows.
  smoothTowards(state, moved, 1.0 / 60.0);
  EXPECT_GT(state.face[0], 0.3f);
  EXPECT_LT(state.face[0], 0.5f);
  EXPECT_GT(state.face[2], 0.4f);
  EXPECT_LT(state.face[2], 0.6f);

  const SubjectState withFace = state;
  SubjectResult lost = moved;
  lost.hasFace = false;
  // Zeros make a wrong pull visible: any smoothing towards this target would shrink the kept face.
  lost.face[0] = lost.face[1] = lost.face[2] = lost.face[3] = 0.0f;
  smoothTowards(state, lost, 1.0 / 60.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.face[i], withFace.face[i]);
}

}  // namespace
}  // namespace fx
