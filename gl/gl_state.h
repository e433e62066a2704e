// Hands the GL state the framework touches back in one known form, and clears
// the GL error queue.
#pragma once
#include "gl/gl.h"

namespace fx {

// Texture units the framework binds textures on (effects use 0..4, analysis
// stages a few more); resetGlState clears all of them.
constexpr int kFrameworkTextureUnits = 8;

// Program 0, vertex array 0; array, pixel-pack and pixel-unpack buffers 0; no
// 2D texture on units 7..0 and unit 0 active; blending off with equation
// GL_FUNC_ADD and function (GL_ONE, GL_ZERO); scissor test off; all colour
// channels writable. Framebuffer binding, viewport and clear colour are left
// as they are.
void resetGlState();

// Reads glGetError until it returns GL_NO_ERROR, at most 16 times. Returns the
// last value read (GL_NO_ERROR when the queue emptied).
GLenum drainGlErrors();

}  // namespace fx
