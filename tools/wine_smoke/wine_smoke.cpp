// A Windows smoke host for the plugin DLLs: it does what a VJ host does on
// Windows (hidden window, WGL 4.1+ core context, LoadLibraryW, plugMain) and
// checks that a library loads, describes itself, and draws a bypass frame and
// effect frames into the host's framebuffer. For the person key it also runs
// frames in real time until the analysis worker (a Windows thread, with the
// module pinned) has delivered a result: the photo's corners must turn
// transparent while the person stays opaque; then, inverted with the
// background's blur and a choke, the other way round. It reports the time to
// the first key (frames at 60 a second until the person is opaque) after the
// instance is made and again after it is destroyed and made anew, as hosts do
// that remake their instances when the output size changes. Meant to run under
// Wine on the
// build machine; it runs unchanged on a real Windows machine.
//
//   wine_smoke.exe <path to ZelvoFxCctv.dll> cctv
//   wine_smoke.exe <path to ZelvoFxPersonKey.dll> person-key <picture.rgba>
//
// picture.rgba: 256x256 straight RGBA bytes, top row first (the demo photo).
//
// Prints one line per check and exits non-zero on the first failure that
// leaves nothing further to check, or at the end if any check failed.
#define GLEW_STATIC
#include <GL/glew.h>
#include <GL/wglew.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/ffgl_wire.h"

namespace {

using fx::host::kFfFail;
using fx::host::kFfSuccess;
using fx::host::LogCallbackFn;
using fx::host::plugInt;
using fx::host::PlugMainFn;
using fx::host::plugPtr;
using fx::host::PlugValue;
using fx::host::SetLogCallbackFn;
namespace op = fx::host::op;

// What each plugin must say about itself.
struct Expected {
  const char* kind;
  const char* id;
  const char* name;
  uint32_t parameterCount;
  uint32_t mixIndex;
};
constexpr Expected kPlugins[] = {
    {"cctv", "Zx08", "Zelvo FX CCTV", 9, 8},
    {"person-key", "Zx09", "Zelvo Person Key", 12, 9},
};
constexpr char kMixName[] = "Mix";

// The picture sits in the lower-left corner of a larger texture, as hosts
// often hand it over; the output is the picture's size. The person key gets
// the demo photo at its own size, the CCTV test a generated 64x64 picture.
int pictureSize = 64;
int textureSize = 128;
constexpr int kEffectFrames = 3;
constexpr int kPhotoSize = 256;
// Frames 20 ms apart until the person key's analysis has arrived.
constexpr int kKeyFrames = 1500;

int passes = 0;
int failures = 0;

void report(bool ok, const std::string& what, const std::string& detail = std::string()) {
  if (ok) {
    ++passes;
    std::printf("ok   %s\n", what.c_str());
  } else {
    ++failures;
    std::printf("FAIL %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  }
  std::fflush(stdout);
}

// Log lines the plugin sends through its callback, printed at the end.
std::vector<std::string> logLines;

void FX_HOST_CALL collectLog(const char* message) { logLines.emplace_back(message ? message : "(null)"); }

void printLog() {
  std::printf("log  %zu line(s) from the plugin\n", logLines.size());
  for (const std::string& line : logLines) std::printf("log  %s\n", line.c_str());
  std::fflush(stdout);
}

std::string win32Error(const char* what) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s failed (Win32 error %lu)", what, static_cast<unsigned long>(GetLastError()));
  return buf;
}

// A hidden window with a WGL OpenGL core context current on it. WGL only
// hands out core contexts through wglCreateContextAttribsARB, which is itself
// reached through a legacy context made first on the same window.
class WglWindow {
 public:
  ~WglWindow() { destroy(); }

  bool create(std::string* error) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass)) return fail(error, win32Error("RegisterClassW"));
    classRegistered_ = true;
    window_ = CreateWindowExW(0, kClassName, L"wine smoke", WS_OVERLAPPEDWINDOW, 0, 0, pictureSize, pictureSize,
                              nullptr, nullptr, module, nullptr);
    if (!window_) return fail(error, win32Error("CreateWindowExW"));
    dc_ = GetDC(window_);
    if (!dc_) return fail(error, win32Error("GetDC"));

    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc_, &format);
    if (!chosen) return fail(error, win32Error("ChoosePixelFormat"));
    if (!SetPixelFormat(dc_, chosen, &format)) return fail(error, win32Error("SetPixelFormat"));

    HGLRC legacy = wglCreateContext(dc_);
    if (!legacy) return fail(error, win32Error("wglCreateContext"));
    if (!wglMakeCurrent(dc_, legacy)) {
      wglDeleteContext(legacy);
      return fail(error, win32Error("wglMakeCurrent (legacy context)"));
    }
    auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    if (createContextAttribs) {
      const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                                WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
      context_ = createContextAttribs(dc_, nullptr, attributes);
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!createContextAttribs) return fail(error, "wglCreateContextAttribsARB is not available");
    if (!context_) return fail(error, win32Error("wglCreateContextAttribsARB (4.1 core)"));
    if (!wglMakeCurrent(dc_, context_)) return fail(error, win32Error("wglMakeCurrent (core context)"));
    return true;
  }

  void destroy() {
    if (context_) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context_);
      context_ = nullptr;
    }
    if (dc_) {
      ReleaseDC(window_, dc_);
      dc_ = nullptr;
    }
    if (window_) {
      DestroyWindow(window_);
      window_ = nullptr;
    }
    if (classRegistered_) {
      UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
      classRegistered_ = false;
    }
  }

 private:
  static constexpr const wchar_t* kClassName = L"ZelvoFxWineSmoke";

  static bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }

  bool classRegistered_ = false;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

// The host's side of a frame: the input texture, the output framebuffer and
// the pixels the input holds (premultiplied, bottom row first).
struct HostSurfaces {
  GLuint inputTexture = 0;
  GLuint outputTexture = 0;
  GLuint framebuffer = 0;
  std::vector<uint8_t> picture;

  // photo: straight RGBA, top row first, pictureSize square; empty for the
  // generated picture.
  bool create(const std::vector<uint8_t>& photo, std::string* error) {
    picture = photo.empty() ? makePicture() : premultipliedBottomUp(photo);
    // Zeros around the picture: a plugin that samples outside the used part
    // shows it as a darker edge in the bypass comparison.
    std::vector<uint8_t> zeros(static_cast<size_t>(textureSize) * textureSize * 4, 0);
    glGenTextures(1, &inputTexture);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureSize, textureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pictureSize, pictureSize, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());

    glGenTextures(1, &outputTexture);
    glBindTexture(GL_TEXTURE_2D, outputTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pictureSize, pictureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "output framebuffer incomplete (0x%x)", static_cast<unsigned>(status));
      *error = buf;
      return false;
    }
    const GLenum glError = glGetError();
    if (glError != GL_NO_ERROR) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "GL error 0x%x setting up the host surfaces", static_cast<unsigned>(glError));
      *error = buf;
      return false;
    }
    return true;
  }

  void release() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (outputTexture) glDeleteTextures(1, &outputTexture);
    if (inputTexture) glDeleteTextures(1, &inputTexture);
    framebuffer = outputTexture = inputTexture = 0;
  }

  static std::vector<uint8_t> premultipliedBottomUp(const std::vector<uint8_t>& photo) {
    std::vector<uint8_t> pixels(photo.size());
    for (int y = 0; y < pictureSize; ++y) {
      for (int x = 0; x < pictureSize; ++x) {
        const uint8_t* s = &photo[(static_cast<size_t>(pictureSize - 1 - y) * pictureSize + x) * 4];
        uint8_t* d = &pixels[(static_cast<size_t>(y) * pictureSize + x) * 4];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + 127) / 255);
        d[3] = s[3];
      }
    }
    return pixels;
  }

  // Red across, green up, blue constant, alpha fading from 255 at the bottom
  // to 192 at the top; stored premultiplied, as hosts pass it.
  static std::vector<uint8_t> makePicture() {
    std::vector<uint8_t> pixels(static_cast<size_t>(pictureSize) * pictureSize * 4);
    for (int y = 0; y < pictureSize; ++y) {
      for (int x = 0; x < pictureSize; ++x) {
        const int alpha = 255 - y;
        const int straight[3] = {x * 4 + 2, y * 4 + 2, 128};
        uint8_t* p = &pixels[(static_cast<size_t>(y) * pictureSize + x) * 4];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((straight[c] * alpha + 127) / 255);
        p[3] = static_cast<uint8_t>(alpha);
      }
    }
    return pixels;
  }

  std::vector<uint8_t> readOutput() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(pictureSize) * pictureSize * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, pictureSize, pictureSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }

  // Fills the output with a colour no frame produces, so a frame that draws
  // nothing cannot pass as the right picture.
  void clearOutput() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, pictureSize, pictureSize);
    glClearColor(1.0f, 0.0f, 1.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

std::string fixedText(const char* text, size_t width) {
  size_t n = 0;
  while (n < width && text[n]) ++n;
  return std::string(text, n);
}

class Plugin {
 public:
  explicit Plugin(PlugMainFn main) : main_(main) {}

  PlugValue call(uint32_t code, PlugValue input, void* instance = nullptr) const {
    return main_(code, input, instance);
  }
  uint32_t callInt(uint32_t code, PlugValue input, void* instance = nullptr) const {
    return call(code, input, instance).u;
  }

  bool setFloat(void* instance, uint32_t index, float value) const {
    fx::host::SetParameterRecord record{};
    record.index = index;
    record.value = plugInt(0);
    std::memcpy(&record.value.u, &value, sizeof value);
    return callInt(op::kSetParameter, plugPtr(&record), instance) == kFfSuccess;
  }

 private:
  PlugMainFn main_;
};

// One frame the way a host draws it: its framebuffer bound, the viewport
// set, the process record naming the input, then code 17. Checks that the
// plugin returns with the host's framebuffer still bound and no GL error.
bool processFrame(const Plugin& plugin, void* instance, const HostSurfaces& host, std::string* detail) {
  fx::host::TextureRecord input{};
  input.width = pictureSize;
  input.height = pictureSize;
  input.hardwareWidth = textureSize;
  input.hardwareHeight = textureSize;
  input.handle = host.inputTexture;
  fx::host::TextureRecord* inputs[] = {&input};
  fx::host::ProcessRecord record{};
  record.inputCount = 1;
  record.inputs = inputs;
  record.hostFbo = host.framebuffer;

  glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  glViewport(0, 0, pictureSize, pictureSize);
  const uint32_t result = plugin.callInt(op::kProcessOpenGL, plugPtr(&record), instance);
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  const GLenum glError = glGetError();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFinish();
  char buf[128];
  if (result != kFfSuccess) {
    std::snprintf(buf, sizeof buf, "process returned 0x%08x", static_cast<unsigned>(result));
  } else if (static_cast<GLuint>(bound) != host.framebuffer) {
    std::snprintf(buf, sizeof buf, "framebuffer %d bound after process, host's is %u", bound, host.framebuffer);
  } else if (glError != GL_NO_ERROR) {
    std::snprintf(buf, sizeof buf, "GL error 0x%x left after process", static_cast<unsigned>(glError));
  } else {
    return true;
  }
  *detail = buf;
  return false;
}

struct Difference {
  int pixelsDiffering = 0;
  int largest = 0;
  int firstX = -1, firstY = -1;
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  for (size_t i = 0; i < a.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 4; ++c) {
      const int delta = a[i + c] > b[i + c] ? a[i + c] - b[i + c] : b[i + c] - a[i + c];
      if (delta > worst) worst = delta;
    }
    if (worst == 0) continue;
    if (d.pixelsDiffering == 0) {
      d.firstX = static_cast<int>((i / 4) % pictureSize);
      d.firstY = static_cast<int>((i / 4) / pictureSize);
    }
    ++d.pixelsDiffering;
    if (worst > d.largest) d.largest = worst;
  }
  return d;
}

std::string describe(const Difference& d, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (d.pixelsDiffering == 0) return "identical";
  const size_t i = (static_cast<size_t>(d.firstY) * pictureSize + d.firstX) * 4;
  char buf[200];
  std::snprintf(buf, sizeof buf, "%d pixels differ, by up to %d; first at (%d,%d): got %u,%u,%u,%u want %u,%u,%u,%u",
                d.pixelsDiffering, d.largest, d.firstX, d.firstY, got[i], got[i + 1], got[i + 2], got[i + 3], want[i],
                want[i + 1], want[i + 2], want[i + 3]);
  return buf;
}

// Draws a bypass frame ("Mix" 0) and a few effect frames ("Mix" 1) on one
// instance and checks the pixels of each.
void checkFrames(const Plugin& plugin, void* instance, const HostSurfaces& host, const Expected& expected) {
  std::string detail;
  report(plugin.setFloat(instance, expected.mixIndex, 0.0f), "set \"Mix\" to 0");
  host.clearOutput();
  const bool bypassDrawn = processFrame(plugin, instance, host, &detail);
  report(bypassDrawn, "process a frame with \"Mix\" 0", detail);
  if (bypassDrawn) {
    const std::vector<uint8_t> out = host.readOutput();
    const Difference d = compare(out, host.picture);
    report(d.pixelsDiffering == 0, "bypass output equals the premultiplied input exactly", describe(d, out, host.picture));
  }

  report(plugin.setFloat(instance, expected.mixIndex, 1.0f), "set \"Mix\" to 1");
  bool effectDrawn = true;
  for (int frame = 0; frame < kEffectFrames && effectDrawn; ++frame) {
    host.clearOutput();
    effectDrawn = processFrame(plugin, instance, host, &detail);
  }
  report(effectDrawn, "process " + std::to_string(kEffectFrames) + " frames with \"Mix\" 1", detail);
  if (!effectDrawn) return;
  const std::vector<uint8_t> out = host.readOutput();
  const Difference d = compare(out, host.picture);
  report(d.pixelsDiffering > 0, "effect output differs from the input",
         std::to_string(d.pixelsDiffering) + " of " + std::to_string(pictureSize * pictureSize) + " pixels differ");
  int lit = 0;
  int cleared = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    if (out[i] || out[i + 1] || out[i + 2]) ++lit;
    if (out[i] == 255 && out[i + 1] == 0 && out[i + 2] == 255) ++cleared;
  }
  report(lit > 0, "effect output is not black", std::to_string(lit) + " pixels have colour");
  report(cleared < pictureSize * pictureSize, "effect output covers the framebuffer",
         std::to_string(cleared) + " pixels still hold the clear colour");
}

// Seconds on the performance counter.
double secondsNow() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The person's pixels on the photo: the astronaut's face and body.
bool personOpaque(const std::vector<uint8_t>& out) {
  auto at = [&](int x, int y) { return &out[(static_cast<size_t>(y) * pictureSize + x) * 4]; };
  return at(pictureSize / 2, pictureSize / 4)[3] == 255 && at(pictureSize * 2 / 5, pictureSize * 2 / 3)[3] == 255;
}

// Makes an instance as a host does when the effect is switched on and draws
// frames at 60 a second, each at the start of a 1/60 s interval (after a late
// frame, making the instance included, the next interval), until the person's
// pixels are opaque ("Background" 0: the layer is empty before the first
// result). Returns the instance (null when it could not be made) and reports
// the frames drawn before the keyed one and the time to it.
void* instantiateAndTimeFirstKey(const Plugin& plugin, const HostSurfaces& host, const std::string& when) {
  constexpr double kInterval = 1.0 / 60.0;
  constexpr int kMaxFrames = 600;
  const double start = secondsNow();
  fx::host::ViewportRecord viewport{0, 0, static_cast<uint32_t>(pictureSize), static_cast<uint32_t>(pictureSize)};
  void* instance = plugin.call(op::kInstantiateGL, plugPtr(&viewport)).p;
  const bool instantiated =
      instance != nullptr && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance)) != kFfFail;
  report(instantiated, "instantiate (18) with a " + std::to_string(pictureSize) + "x" + std::to_string(pictureSize) +
                           " viewport " + when);
  if (!instantiated) return nullptr;
  const double made = secondsNow() - start;
  std::string detail;
  long long interval = 0;
  int frame = 0;
  bool keyed = false;
  for (; frame < kMaxFrames && !keyed; ++frame) {
    const double wait = static_cast<double>(interval) * kInterval - (secondsNow() - start);
    if (wait > 0.0) Sleep(static_cast<DWORD>(wait * 1000.0 + 0.5));
    host.clearOutput();
    if (!processFrame(plugin, instance, host, &detail)) break;
    keyed = personOpaque(host.readOutput());
    const double elapsed = secondsNow() - start;
    interval = std::max(interval + 1, static_cast<long long>(std::ceil(elapsed / kInterval - 1e-9)));
  }
  report(keyed, "the person keyed " + when, detail.empty() ? "not within " + std::to_string(frame) + " frames" : detail);
  if (keyed) {
    std::printf("info first key %s: %d frames at 60 fps, %.0f ms (instance made in %.0f ms)\n", when.c_str(),
                frame - 1, (secondsNow() - start) * 1000.0, made * 1000.0);
    std::fflush(stdout);
  }
  return instance;
}

// The person key on the photo: frames in real time until the worker's first
// results have been taken over and the background is gone.
void checkKey(const Plugin& plugin, void* instance, const HostSurfaces& host) {
  std::string detail;
  bool keyed = false;
  int frames = 0;
  const DWORD start = GetTickCount();
  std::vector<uint8_t> out;
  for (; frames < kKeyFrames && !keyed; ++frames) {
    if (!processFrame(plugin, instance, host, &detail)) break;
    out = host.readOutput();
    auto at = [&](int x, int y) { return &out[(static_cast<size_t>(y) * pictureSize + x) * 4]; };
    const uint8_t* topLeft = at(1, pictureSize - 2);
    const uint8_t* topRight = at(pictureSize - 2, pictureSize - 2);
    const bool cornersClear = topLeft[3] == 0 && topRight[3] == 0 && topLeft[0] == 0 && topRight[0] == 0;
    keyed = cornersClear && personOpaque(out);
    if (!keyed) Sleep(20);
  }
  report(detail.empty(), "process frames of the photo", detail);
  report(keyed, "the analysis worker delivered: corners transparent, the person opaque",
         "not within " + std::to_string(frames) + " frames");
  if (keyed) {
    std::printf("info key settled after %d frames, %lu ms\n", frames, static_cast<unsigned long>(GetTickCount() - start));
  }
}

// Index of the parameter called name, or -1.
int findParam(const Plugin& plugin, const char* name) {
  const uint32_t count = plugin.callInt(op::kGetNumParameters, plugInt(0));
  for (uint32_t i = 0; i < count; ++i) {
    const auto* text = static_cast<const char*>(plugin.call(op::kGetParameterName, plugInt(i)).p);
    if (text && fixedText(text, 64) == name) return static_cast<int>(i);
  }
  return -1;
}

// Sets each named parameter; reports the ones that are missing or refused.
void setParams(const Plugin& plugin, void* instance, std::initializer_list<std::pair<const char*, float>> values) {
  for (const auto& [name, value] : values) {
    const int index = findParam(plugin, name);
    report(index >= 0 && plugin.setFloat(instance, static_cast<uint32_t>(index), value),
           std::string("set \"") + name + "\" to " + std::to_string(value));
  }
}

// The settled key turned around, with the background's blur and a choke
// pushing the edge out, so every pass of the key runs on this driver: the
// person becomes transparent and the background (the corners) is kept
// opaque. The controls go back to their defaults afterwards.
void checkInvertedKey(const Plugin& plugin, void* instance, const HostSurfaces& host) {
  setParams(plugin, instance, {{"Invert", 1.0f}, {"BG Blur", 1.0f}, {"Choke", 0.8f}});
  std::string detail;
  const bool drawn = processFrame(plugin, instance, host, &detail);
  report(drawn, "process an inverted, blurred, choked frame", detail);
  if (drawn) {
    const std::vector<uint8_t> out = host.readOutput();
    auto alphaAt = [&](int x, int y) { return out[(static_cast<size_t>(y) * pictureSize + x) * 4 + 3]; };
    const bool cornersKept = alphaAt(1, pictureSize - 2) == 255 && alphaAt(pictureSize - 2, pictureSize - 2) == 255;
    const bool personCut = alphaAt(pictureSize / 2, pictureSize / 4) == 0;
    report(cornersKept && personCut, "inverted key: corners opaque, the person transparent");
  }
  setParams(plugin, instance, {{"Invert", 0.0f}, {"BG Blur", 0.0f}, {"Choke", 0.5f}});
}

int runSmoke(const wchar_t* dllPath, const Expected& expected, const std::vector<uint8_t>& photo) {
  WglWindow window;
  std::string error;
  if (!window.create(&error)) {
    report(false, "WGL 4.1 core context", error);
    return 1;
  }
  glewExperimental = GL_TRUE;
  const GLenum glewStatus = glewInit();
  glGetError();  // glewInit may leave GL_INVALID_ENUM from its extension query
  if (glewStatus != GLEW_OK) {
    report(false, "GLEW", reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    return 1;
  }
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  const bool coreOk = (major > 4 || (major == 4 && minor >= 1)) && (profile & GL_CONTEXT_CORE_PROFILE_BIT);
  report(coreOk, std::string("WGL context ") + std::to_string(major) + "." + std::to_string(minor) +
                     ((profile & GL_CONTEXT_CORE_PROFILE_BIT) ? " core" : " not core") + ", " +
                     reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  if (!coreOk) return 1;

  HMODULE library = LoadLibraryW(dllPath);
  report(library != nullptr, "LoadLibraryW", library ? std::string() : win32Error("LoadLibraryW"));
  if (!library) return 1;
  auto plugMain = reinterpret_cast<PlugMainFn>(reinterpret_cast<void*>(GetProcAddress(library, "plugMain")));
  auto setLogCallback =
      reinterpret_cast<SetLogCallbackFn>(reinterpret_cast<void*>(GetProcAddress(library, "SetLogCallback")));
  report(plugMain != nullptr, "plugMain exported");
  report(setLogCallback != nullptr, "SetLogCallback exported");
  if (!plugMain) {
    FreeLibrary(library);
    return 1;
  }
  // Hosts register their logger right after loading, before initialising.
  if (setLogCallback) setLogCallback(&collectLog);
  const Plugin plugin(plugMain);

  report(plugin.callInt(op::kInitialiseV2, plugInt(0)) == kFfSuccess, "initialise (34)");

  const auto* info = static_cast<const fx::host::PluginInfoRecord*>(plugin.call(op::kGetInfo, plugInt(0)).p);
  report(info != nullptr, "info (0)");
  if (info) {
    const std::string id = fixedText(info->id, sizeof info->id);
    const std::string name = fixedText(info->name, sizeof info->name);
    report(info->apiMajor == 2 && info->apiMinor == 1, "API version 2.1",
           std::to_string(info->apiMajor) + "." + std::to_string(info->apiMinor));
    report(id == expected.id, std::string("identifier \"") + expected.id + "\"", "got \"" + id + "\"");
    report(name == expected.name, std::string("name \"") + expected.name + "\"", "got \"" + name + "\"");
  }
  const uint32_t count = plugin.callInt(op::kGetNumParameters, plugInt(0));
  report(count == expected.parameterCount, "parameter count " + std::to_string(expected.parameterCount),
         "got " + std::to_string(count));
  const auto* mixName = static_cast<const char*>(plugin.call(op::kGetParameterName, plugInt(expected.mixIndex)).p);
  const std::string mixText = mixName ? fixedText(mixName, 64) : std::string("(null)");
  report(mixText == kMixName, "parameter " + std::to_string(expected.mixIndex) + " is \"" + kMixName + "\"",
         "got \"" + mixText + "\"");

  HostSurfaces host;
  const bool surfacesOk = host.create(photo, &error);
  report(surfacesOk, "host input texture and output framebuffer", error);

  if (surfacesOk) {
    void* instance = nullptr;
    if (photo.empty()) {
      fx::host::ViewportRecord viewport{0, 0, static_cast<uint32_t>(pictureSize), static_cast<uint32_t>(pictureSize)};
      instance = plugin.call(op::kInstantiateGL, plugPtr(&viewport)).p;
      const bool instantiated =
          instance != nullptr && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance)) != kFfFail;
      report(instantiated, "instantiate (18) with a " + std::to_string(pictureSize) + "x" +
                               std::to_string(pictureSize) + " viewport");
      if (!instantiated) instance = nullptr;
    } else {
      instance = instantiateAndTimeFirstKey(plugin, host, "after instantiation");
    }
    if (instance) {
      if (!photo.empty()) {
        checkKey(plugin, instance, host);
        checkInvertedKey(plugin, instance, host);
      }
      checkFrames(plugin, instance, host, expected);
      report(plugin.callInt(op::kDeinstantiateGL, plugInt(0), instance) == kFfSuccess, "deinstantiate (19)");
      const GLenum glError = glGetError();
      report(glError == GL_NO_ERROR, "no GL error after deinstantiate",
             "GL error " + std::to_string(static_cast<unsigned>(glError)));
    }
    // A host that makes its instances anew (on a resize, say): the key must
    // come back as quickly.
    if (instance && !photo.empty()) {
      void* again = instantiateAndTimeFirstKey(plugin, host, "after re-instantiation");
      if (again) {
        report(plugin.callInt(op::kDeinstantiateGL, plugInt(0), again) == kFfSuccess, "deinstantiate (19) again");
      }
    }
  }
  host.release();

  report(plugin.callInt(op::kDeinitialise, plugInt(0)) == kFfSuccess, "deinitialise (2)");
  if (setLogCallback) setLogCallback(nullptr);
  report(FreeLibrary(library) != 0, "FreeLibrary", win32Error("FreeLibrary"));
  printLog();
  window.destroy();
  return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const Expected* expected = nullptr;
  if (argc >= 3) {
    for (const Expected& e : kPlugins) {
      const std::wstring kind(e.kind, e.kind + std::strlen(e.kind));
      if (kind == argv[2]) expected = &e;
    }
  }
  const bool needsPhoto = expected && std::strcmp(expected->kind, "person-key") == 0;
  if (!expected || argc != (needsPhoto ? 4 : 3)) {
    std::fprintf(stderr, "usage: wine_smoke <plugin.dll> cctv | wine_smoke <plugin.dll> person-key <picture.rgba>\n");
    return 2;
  }
  std::vector<uint8_t> photo;
  if (needsPhoto) {
    photo.resize(static_cast<size_t>(kPhotoSize) * kPhotoSize * 4);
    FILE* file = _wfopen(argv[3], L"rb");
    const size_t got = file ? std::fread(photo.data(), 1, photo.size(), file) : 0;
    if (file) std::fclose(file);
    if (got != photo.size()) {
      std::fprintf(stderr, "wine_smoke: cannot read %zu bytes of the photo\n", photo.size());
      return 2;
    }
    pictureSize = kPhotoSize;
    textureSize = 2 * kPhotoSize;
  }
  const int status = runSmoke(argv[1], *expected, photo);
  std::printf("smoke: %d passed, %d failed\n", passes, failures);
  return status;
}
