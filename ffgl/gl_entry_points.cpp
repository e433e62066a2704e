#include "ffgl/gl_entry_points.h"

#include <mutex>

#include "gl/gl.h"
#include "base/log.h"

namespace ffgl {

namespace {

// GLEW's status when a GLX build of GLEW runs under EGL: it cannot open a GLX
// display, yet by then it has loaded the core entry points.
constexpr GLenum kGlewNoGlxDisplay = 4;

bool coreEntryPointsLoaded() {
  return glCreateProgram != nullptr && glGenFramebuffers != nullptr && glGenVertexArrays != nullptr &&
         glFenceSync != nullptr;
}

}  // namespace

bool loadGlEntryPointsOnce() {
  static std::mutex lock;
  static bool loaded = false;
  std::lock_guard<std::mutex> guard(lock);
  if (loaded) return true;
  glewExperimental = GL_TRUE;  // core profiles need it for GLEW to load anything
  GLenum status = glewInit();
  if (status == GLEW_OK || (status == kGlewNoGlxDisplay && coreEntryPointsLoaded())) {
    // glewInit may leave GL_INVALID_ENUM behind (it queries GL_EXTENSIONS).
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    loaded = true;
    return true;
  }
  fx::log("GL entry points could not be loaded (GLEW error %u)", static_cast<unsigned>(status));
  return false;
}

}  // namespace ffgl
