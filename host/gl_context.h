// A headless OpenGL 4.1+ core context for the host tool and the tests: EGL on
// the surfaceless platform (Mesa llvmpipe on machines without a GPU), no
// window and no default framebuffer. Drawing goes to framebuffer objects.
#pragma once
#include <string>

namespace fx::host {

class GlContext {
 public:
  GlContext() = default;
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Creates the context, makes it current on the calling thread and loads the
  // GL entry points with GLEW. On failure returns false and says why in error.
  bool create(std::string* error);
  void destroy();
  bool valid() const { return context_ != nullptr; }

  // Makes the context current on the calling thread (or releases it).
  bool makeCurrent();
  void releaseCurrent();

 private:
  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
};

// Loads the GL entry points once per process for the current context. Under
// EGL, GLEW's init reports GLEW_ERROR_NO_GLX_DISPLAY although the core entry
// points did load; that case counts as success when they did.
bool loadGlEntryPoints(std::string* error);

}  // namespace fx::host
