// A render target: one colour texture attached to one framebuffer, no depth
// or stencil. GL names are deleted only by release().
#pragma once
#include "gl/gl.h"
#include "gl/texture.h"

namespace fx {

struct Target {
  // Owns GL names: not copied, so a name is never deleted twice.
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  GLuint framebuffer = 0;  // 0 = none
  Texture texture;         // the single colour attachment

  // Usable when both the framebuffer and its texture exist.
  bool usable() const { return framebuffer != 0 && texture.id != 0; }

  // Re-creates the target and clears it to transparent black (the clear colour
  // is not touched). The framebuffer binding is the same afterwards as
  // before. An incomplete framebuffer logs
  // "fbo incomplete 0x<status> (<w>x<h> fmt 0x<format>)" and leaves the target
  // released. Returns true when the framebuffer is complete.
  bool allocate(const TextureDesc& desc);

  // Keeps the target when it is usable and already has desc's size and
  // format (filter and wrap are not compared); otherwise allocate(). Sizes below 1
  // become 1. Returns true when the target is usable. Cheap enough for every
  // frame: the steady state compares four fields.
  bool ensure(const TextureDesc& desc);

  // Deletes the framebuffer and the texture (if any).
  void release();

  // Binds this target's framebuffer, or the fallback when there is none (a
  // pass whose target failed then draws into the host's framebuffer).
  void bind(GLuint fallbackFramebuffer) const;
};

}  // namespace fx
