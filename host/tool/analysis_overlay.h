// The picture fxhost analyze writes: the input with the refined mask shown
// as a tint (the person lit and tinted, the background darkened), the person
// box, the head circle and the face box of the smoothed state, each labelled.
#pragma once
#include <cstdint>

#include "fx/subject_state.h"
#include "host/image.h"

namespace fx::host {

// base: the input at the output size, premultiplied (the overlay shows it
// over black). mask: maskWidth x maskHeight bytes, top row first, scaled to
// the picture bilinearly. out: an opaque picture of the base's size.
void drawAnalysisOverlay(const Image& base, const std::uint8_t* mask, int maskWidth, int maskHeight,
                         const SubjectState& state, Image* out);

}  // namespace fx::host
