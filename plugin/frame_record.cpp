// The frame record and the white default mask.
#include "plugin/frame_record.h"

#include <algorithm>

namespace fx {

Frame fillFrame(const FrameInputs& in) {
  Frame frame;
  frame.width = in.width;
  frame.height = in.height;
  frame.time = in.time.time;
  frame.deltaTime = in.time.deltaTime;
  frame.frameNumber = in.frameNumber;
  frame.bpm = in.bpm;
  frame.barPhase = in.barPhase;
  frame.inputTexture = in.inputTexture;
  // A record claiming a picture larger than its texture: the whole texture is
  // the picture (sampling past it would show the host's wrap mode instead).
  frame.maxU = std::min(1.0f, static_cast<float>(in.pictureWidth) / static_cast<float>(in.textureWidth));
  frame.maxV = std::min(1.0f, static_cast<float>(in.pictureHeight) / static_cast<float>(in.textureHeight));
  frame.maskTexture = in.whiteMask;
  frame.maskActive = false;
  frame.subject = in.subject;
  frame.outputFramebuffer = in.outputFramebuffer;
  frame.params = in.params;
  frame.mix = in.mix;
  return frame;
}

bool allocateWhiteMask(Texture& texture) {
  static const unsigned char kWhiteTexel = 255;
  return texture.allocate({1, 1, GL_R8}, &kWhiteTexel);
}

}  // namespace fx
