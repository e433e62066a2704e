// The interface through which the host driver talks to its one effect.
#pragma once
#include "fx/frame.h"

namespace fx {

class Effect {
 public:
  virtual ~Effect() = default;

  // Makes the effect's GL objects (context current). False fails the plugin's
  // GL initialisation; objects already made stay until deinitGL().
  virtual bool initGL() = 0;
  // Releases every GL object of the effect (context current).
  virtual void deinitGL() = 0;
  // Draws one frame into frame.outputFramebuffer. May leave any bindings,
  // blending and active texture unit behind: the host resets them.
  virtual void render(const Frame& frame) = 0;
  // Asked only for effects whose descriptor uses subject analysis: whether the
  // analysis runs this frame, given the current parameter values.
  virtual bool wantsAnalysis(const float* params) {
    (void)params;
    return true;
  }
  // Called before the first rendered frame after bypassed frames: drop any
  // temporal state.
  virtual void reset() {}
};

}  // namespace fx
