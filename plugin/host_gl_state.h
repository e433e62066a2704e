// The frame driver's contract with the host's GL state.
//
// FFGL hosts are meant to call GL initialisation and processing with the
// context in its default state, and to get it back that way. Hosts that draw
// their own scenes, previews or uploads in the same context do not always
// manage it, so the frame driver takes nothing for granted:
//
// Set for its own work, whatever the host left (takeOverHostGlState, at the
// start of GL initialisation and of every frame that draws):
//   depth test, stencil test, scissor test and face culling off; blending
//   off; all colour channels writable; polygon mode fill; sRGB writes
//   (GL_FRAMEBUFFER_SRGB) off; no sampler object on texture units 0..7.
//   Passes then bind their own framebuffer, viewport, program, vertex array
//   and textures. Textures are defined with no pixel-unpack buffer bound and
//   the host's unpack alignment kept (fx::Texture::allocate), and new render
//   targets are cleared without touching the clear colour (fx::Target).
//
// Handed back in FFGL's default form (what conforming hosts expect after a
// plugin call, and what the SDK's debug builds assert), whatever it was on
// entry (giveBackHostGlState):
//   no program, vertex array, array, pixel-pack or pixel-unpack buffer; no 2D
//   texture on units 0..7 and unit 0 active; blending off with equation
//   GL_FUNC_ADD and function (GL_ONE, GL_ZERO); depth test, face culling and
//   scissor test off; polygon mode fill; all colour channels writable. After
//   a frame the host's framebuffer is bound and the viewport is (0, 0,
//   width, height).
//
// Given back as the host had them, because FFGL says nothing about them and a
// host may keep them set across its frames: the stencil test, sRGB writes and
// the sampler objects on units 0..7.
//
// Never touched: depth, stencil and blend functions other than the above,
// masks other than the colour mask, the clear colour, pixel-store settings,
// the scissor box and every other state.
#pragma once
#include "gl/gl.h"
#include "gl/gl_state.h"

namespace fx {

// What the frame driver switched off and gives back.
struct HostGlState {
  bool stencilTest = false;
  bool srgbWrites = false;
  GLuint samplers[kFrameworkTextureUnits] = {};
};

// Records the host's settings that are given back, then sets the state the
// driver's draws need.
HostGlState takeOverHostGlState();

// FFGL's default form, then the host's own settings from `host`. Leaves the
// framebuffer binding and the viewport as they are.
void giveBackHostGlState(const HostGlState& host);

}  // namespace fx
