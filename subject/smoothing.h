// How the state effects read follows the analysis results: a new result is
// taken over at once where it is a yes/no or a measure of this frame, and
// positions and luma ranges glide towards it, so the box, head and face do
// not jump with every analysed frame.
#pragma once
#include "fx/subject_state.h"

namespace fx {

// Takes a newly published result into the state. The first result after a
// (re-)initialisation (state not valid) is copied whole; later ones replace
// only hasPerson, hasFace, faceScore, coverage, maskMotion and inputHasAlpha,
// the rest follows by smoothing. Marks the state valid at clock time `time`.
void takeOver(SubjectState& state, const SubjectResult& result, double time);

// Moves the state towards target over dt seconds (negative counts as 0):
// box, head and face with a time constant of 1/14 s, the luma ranges with
// 1/3 s. The face box jumps to a face found while the state has none, and
// keeps its last place while the target has no face.
void smoothTowards(SubjectState& state, const SubjectResult& target, double dt);

}  // namespace fx
