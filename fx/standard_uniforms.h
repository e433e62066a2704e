// Per-frame upload of the standard uniforms of an effect's main program.
#pragma once
#include "fx/frame.h"
#include "gl/program.h"

namespace fx {

// Makes the program current, binds frame.inputTexture on unit 0 ("uIn") and
// frame.maskTexture on unit 1 ("uMask", unit 1 stays active), then uploads
// uMax, uRes, uTime, uMix, uP (the first min(paramCount, 32) values, the rest
// zero), the subject fields (the defaults when frame.subject is null),
// uPerson, uBeat and uFrame (frame number modulo 100000). Uniforms without a
// location are skipped. Allocates nothing.
void setStandardUniforms(Program& program, const Frame& frame, int paramCount);

}  // namespace fx
