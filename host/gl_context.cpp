/*
 * Opens an OpenGL 4.1 core context on EGL's surfaceless platform and loads the GL functions
 * through GLEW. Creation runs in a fixed order: display, initialisation, API binding, context,
 * making it current, entry points, since each step needs the one before. A failed step writes its
 * reason to the caller's string, if one was given, and undoes what was set up. The handles are
 * stored once the context exists, and from then on cleanup goes through destroy().
 */
#include "host/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "gl/gl.h"

namespace fx::host {

namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// eglGetError() reports on the thread's latest EGL call and resets the code, so this must run
// before any cleanup call; otherwise the text would show the cleanup's result.
std::string eglErrorText(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

EGLDisplay openSurfacelessDisplay() {
  // An extension function, so it is looked up at run time. When the lookup gives null, the caller
  // gets EGL_NO_DISPLAY and reports it.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

bool loadGlEntryPoints(std::string* error) {
  // Must be set before glewInit(): it makes GLEW load entry points that the driver does not
  // advertise in its extension string.
  glewExperimental = GL_TRUE;
  GLenum status = glewInit();
  // GLEW built for GLX cannot find a GLX display under EGL, yet the core entry
  // points are loaded by then; accept that case when they really are there.
  bool coreLoaded = glCreateProgram != nullptr && glGenFramebuffers != nullptr &&
                    glGenVertexArrays != nullptr && glFenceSync != nullptr;
  if (status == GLEW_OK || (status == 4 /* GLEW_ERROR_NO_GLX_DISPLAY */ && coreLoaded)) return true;
  if (error) *error = std::string("GLEW init failed: ") + reinterpret_cast<const char*>(glewGetErrorString(status));
  return false;
}

GlContext::~GlContext() { destroy(); }

bool GlContext::create(std::string* error) {
  // A repeated call drops the context held so far, so one object owns at most one.
  destroy();
  EGLDisplay display = openSurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) {
    if (error) *error = "no EGL surfaceless display (is Mesa's EGL installed?)";
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    if (error) *error = eglErrorText("eglInitialize");
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = eglErrorText("eglBindAPI(OpenGL)");
    eglTerminate(display);
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                               EGL_CONTEXT_MINOR_VERSION, 1,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // Surfaceless contexts need no config (EGL_KHR_no_config_context).
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    if (error) *error = eglErrorText("eglCreateContext(GL 4.1 core)");
    eglTerminate(display);
    return false;
  }
  // Stored before makeCurrent(), which reads both members, and so that destroy() can clean up
  // after a failure below.
  display_ = display;
  context_ = context;
  if (!makeCurrent()) {
    if (error) *error = eglErrorText("eglMakeCurrent");
    destroy();
    return false;
  }
  if (!loadGlEntryPoints(error)) {
    destroy();
    return false;
  }
  return true;
}

bool GlContext::makeCurrent() {
  if (!context_) return false;
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void GlContext::releaseCurrent() {
  if (display_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GlContext::destroy() {
  if (!display_) return;
  // EGL only marks a context for deletion while it is current on a thread, so it is released
  // first. This covers the calling thread only.
  releaseCurrent();
  if (context_) eglDestroyContext(display_, context_);
  // The display is left initialised: EGL displays are per process and
  // reference-less, and terminating one would break other contexts on it.
  context_ = nullptr;
  display_ = nullptr;
}

}  // namespace fx::host
