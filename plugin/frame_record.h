// The frame record as the frame driver fills it, in one function shared with
// fxhost's analyze command, so that the two fill the same fields the same way
// (the used part of the input texture clamped to 1, the white default mask).
#pragma once
#include <cstdint>

#include "fx/frame.h"
#include "fx/subject_state.h"
#include "gl/gl.h"
#include "gl/texture.h"
#include "plugin/clock.h"

namespace fx {

// What one frame's record is made of.
struct FrameInputs {
  std::int32_t width = 0;  // output size in pixels
  std::int32_t height = 0;
  FrameTime time{};
  std::int64_t frameNumber = 0;
  float bpm = 120.0f;
  float barPhase = 0.0f;
  // The host's input texture: the picture's size and the texture's.
  GLuint inputTexture = 0;
  std::uint32_t pictureWidth = 0;
  std::uint32_t pictureHeight = 0;
  std::uint32_t textureWidth = 0;   // > 0
  std::uint32_t textureHeight = 0;  // > 0
  GLuint whiteMask = 0;             // the instance's 1x1 white texture
  const SubjectState* subject = nullptr;
  GLuint outputFramebuffer = 0;
  const float* params = nullptr;
  float mix = 1.0f;
};

// The input fields from a host's texture record (FFGL's, or the host
// library's copy of its layout).
template <class TextureRecord>
void setInputTexture(FrameInputs& in, const TextureRecord& texture) {
  in.inputTexture = texture.handle;
  in.pictureWidth = texture.width;
  in.pictureHeight = texture.height;
  in.textureWidth = texture.hardwareWidth;
  in.textureHeight = texture.hardwareHeight;
}

// The record before the analysis: the white mask, no person separated.
Frame fillFrame(const FrameInputs& in);

// Makes the 1x1 R8 white texture (texel 255) that is the mask of every frame
// without a person mask; false when GL refused it.
bool allocateWhiteMask(Texture& texture);

}  // namespace fx
