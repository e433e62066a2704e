#include "subject/smoothing.h"

#include <cmath>

namespace fx {

namespace {

constexpr double kPlaceRate = 14.0;  // box, head, face: 1/e after 1/14 s
constexpr double kLumaRate = 3.0;    // luma ranges: 1/e after 1/3 s

template <int N>
void approach(float (&value)[N], const float (&target)[N], float k) {
  for (int i = 0; i < N; ++i) value[i] += (target[i] - value[i]) * k;
}

}  // namespace

void takeOver(SubjectState& state, const SubjectResult& result, double time) {
  if (!state.valid) {
    static_cast<SubjectResult&>(state) = result;
  } else {
    state.hasPerson = result.hasPerson;
    state.hasFace = result.hasFace;
    state.faceScore = result.faceScore;
    state.coverage = result.coverage;
    state.maskMotion = result.maskMotion;
    state.inputHasAlpha = result.inputHasAlpha;
  }
  state.valid = true;
  state.time = time;
}

void smoothTowards(SubjectState& state, const SubjectResult& target, double dt) {
  if (dt < 0.0) dt = 0.0;
  const auto k = static_cast<float>(1.0 - std::exp(-kPlaceRate * dt));
  approach(state.box, target.box, k);
  if (target.hasFace) {
    // Decided before any component moves: an empty face box takes the new
    // one whole instead of growing out of the corner.
    const bool empty = !(state.face[2] > 0.0f);
    if (empty) {
      for (int i = 0; i < 4; ++i) state.face[i] = target.face[i];
    } else {
      approach(state.face, target.face, k);
    }
  }
  approach(state.head, target.head, k);
  const auto k2 = static_cast<float>(1.0 - std::exp(-kLumaRate * dt));
  approach(state.personLum, target.personLum, k2);
  approach(state.frameLum, target.frameLum, k2);
}

}  // namespace fx
