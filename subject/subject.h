// Person and face analysis for effects whose descriptor asks for it.
//
// This build carries the GL-thread interface and the state that effects read;
// the analysis pipeline behind it (GPU downsampling and readback, the worker
// thread, the networks, smoothing and mask refinement) is later work. Until it
// lands the subject never analyses anything: its state keeps the defaults and
// its mask is the plugin's 1x1 white texture, which is exactly what effects
// without the analysis flag (the CCTV effect) see anyway.
#pragma once
#include "fx/frame.h"
#include "fx/subject_state.h"
#include "gl/gl.h"
#include "subject/subject_params.h"

namespace fx {

class Subject {
 public:
  // Starts no thread and touches no GL.
  Subject() = default;
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  ~Subject() = default;

  // Makes the subject's GL objects (context current). defaultMask is the
  // owner's 1x1 white texture, the mask whenever no person is separated; the
  // owner keeps it alive until deinitGL(). True when all objects were made.
  bool initGL(GLuint defaultMask);
  // Once per effect frame on the GL thread, for effects that use the analysis.
  void update(const Frame& frame, const SubjectSettings& settings);
  // Releases every GL object (context current); harmless when nothing exists.
  void deinitGL();
  // The mask effects sample: the default mask (0 before initGL).
  GLuint maskTexture() const { return defaultMask_; }
  const SubjectState& state() const { return state_; }

 private:
  GLuint defaultMask_ = 0;
  bool ready_ = false;
  SubjectState state_;
};

}  // namespace fx
