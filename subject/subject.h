// Person and face analysis for effects whose descriptor asks for it.
//
// This build carries the GL-thread interface and the state that effects read;
// the analysis pipeline behind it (GPU downsampling and readback, the worker
// thread, the networks, smoothing and mask refinement) is later work. Until it
// lands the subject never analyses anything: its state keeps the defaults and
// its mask is a 1x1 white texture, which is exactly what effects without the
// analysis flag (the CCTV effect) see anyway.
#pragma once
#include <cstdint>

#include "fx/frame.h"
#include "gl/gl.h"
#include "gl/texture.h"

namespace fx {

// The "Person" parameter, rounded: where the mask comes from.
enum class PersonMode : std::int32_t {
  Auto = 0,        // input alpha when the picture has alpha, else the network mask
  AiPerson = 1,    // the network mask
  InputAlpha = 2,  // the input's alpha
  WholeFrame = 3,  // no mask: white everywhere
};

class Subject {
 public:
  // Starts no thread and touches no GL.
  Subject() = default;
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  ~Subject() = default;

  // Makes the subject's GL objects (context current). True when all were made.
  bool initGL();
  // Once per effect frame on the GL thread, for effects that use the analysis.
  // time is the plugin's clock, which never restarts.
  void update(GLuint inputTexture, float maxU, float maxV, std::int32_t width, std::int32_t height,
              PersonMode mode, float edgeSoftness, bool wantFace, double time, double deltaTime,
              GLuint outputFramebuffer);
  // Releases every GL object (context current); harmless when nothing exists.
  void deinitGL();
  // The mask effects sample: the white texture (0 before initGL).
  GLuint maskTexture() const { return white_.id; }
  const SubjectState& state() const { return state_; }

 private:
  Texture white_;
  bool ready_ = false;
  SubjectState state_;
};

}  // namespace fx
