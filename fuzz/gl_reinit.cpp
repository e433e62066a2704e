// GL de-initialisation and re-initialisation of a live instance in place, as
// the instance's own hooks do it (the FFGL codes only ever make and destroy
// whole instances). Kept apart: the plugin's own reading of the interface
// must not meet the host's in one source file.
#include "fuzz/gl_reinit.h"

#include "ffgl/plugin_base.h"

namespace fx::fuzz {

void deinitGlInPlace(void* handle) { static_cast<ffgl::CFFGLPlugin*>(handle)->deinitGL(); }

bool initGlInPlace(void* handle, uint32_t width, uint32_t height) {
  const ffgl::ViewportStruct viewport{0, 0, width, height};
  return static_cast<ffgl::CFFGLPlugin*>(handle)->initGL(viewport) == ffgl::kSuccess;
}

}  // namespace fx::fuzz
