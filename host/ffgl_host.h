// A small FFGL 2.1 host: loads a plugin library, asks it what it is, makes
// instances on the current GL context and drives frames through them the way
// a VJ host does. Used by the fxhost tool and by the plugin tests.
//
// Typical use (error handling omitted):
//
//   fx::host::GlContext gl;               // host/gl_context.h
//   gl.create(&err);
//   auto plugin = fx::host::Plugin::load("plugins/ZelvoFxCctv.so", &err);
//   plugin->initialise();                 // code 34, as hosts do first
//   auto inst = fx::host::Instance::create(*plugin, 1280, 720, &err);  // 18
//   inst->setParam("Mix", 0.5f);          // 8, by name
//   fx::host::FrameRunner run(*inst);
//   run.setInput(picture);                // premultiplied, into a larger POT texture
//   run.renderFrame(seconds);             // 20 then 17 into the runner's FBO
//   run.readOutput(&out);                 // RGBA8, top row first
//   inst.reset();                         // 19 (GL context current)
//   plugin.reset();                       // 2, then the library is unloaded
//
// Threads: like a real host, call everything of one plugin from one thread,
// with the GL context current for Instance::create/process/resize/destruction
// and for all FrameRunner work.
//
// Allocation: after the first frame at a given size, FrameRunner::renderFrame,
// setInput of a same-sized picture and readOutput into a same-sized Image
// allocate nothing, so a test can count the allocations of the plugin.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_wire.h"
#include "host/image.h"

namespace fx::host {

// ---------------------------------------------------------------------------
// Log collector: every message a loaded plugin sends through its
// SetLogCallback export, process-wide, in arrival order.

std::vector<std::string> logMessages();
void clearLogMessages();
// When on, each message is also printed to stderr as it arrives (fxhost).
void setLogEcho(bool echo);

// ---------------------------------------------------------------------------
// What a plugin says about itself.

struct PluginInfo {
  uint32_t apiMajor = 0;
  uint32_t apiMinor = 0;
  std::string id;    // up to 4 characters
  std::string name;  // up to 16 characters
  uint32_t type = 0;  // 0 effect, 1 source, 2 mixer
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  std::string description;
  std::string about;
  uint32_t minInputs = 0;  // capability 10
  uint32_t maxInputs = 0;  // capability 11
};

struct ParamOption {
  std::string name;
  float value = 0.0f;
};

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = 0;          // ptype:: code
  float defaultValue = 0.0f;  // numeric types
  std::string defaultText;    // text and file types
  std::string group;          // empty: no group
  float rangeMin = 0.0f;      // code 41
  float rangeMax = 1.0f;
  std::vector<ParamOption> options;  // option type only

  bool isText() const { return type == ptype::kText || type == ptype::kFile; }
};

// "standard", "boolean", "option", ... ("type N" for unknown codes).
std::string paramTypeName(uint32_t type);

// ---------------------------------------------------------------------------
// One loaded plugin library.

class Plugin {
 public:
  // Loads the library and resolves plugMain (required) and SetLogCallback
  // (optional; when present it is called at once with the log collector).
  static std::unique_ptr<Plugin> load(const std::string& path, std::string* error);
  ~Plugin();  // deinitialise() (code 2), then unload
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return path_; }
  bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }

  // Raw plugMain, for tests that probe the interface directly.
  PlugValue call(uint32_t code, PlugValue input, void* instance = nullptr) const;
  // The low 32 bits of call(code, plugInt(input), instance).
  uint32_t callInt(uint32_t code, uint32_t input = 0, void* instance = nullptr) const;
  // Calls SetLogCallback again (null turns delivery off; the collector is
  // what load() registered). No-op when the export is missing.
  void setLogCallback(LogCallbackFn callback) const;
  static LogCallbackFn collectorCallback();

  bool initialise();    // code 34
  bool deinitialise();  // code 2
  bool initialised() const { return initialised_; }

  // Codes 0, 13 and capabilities 10/11. False when the info query fails.
  bool readInfo(PluginInfo* out) const;
  // Code 4; -1 on failure.
  int paramCount() const;
  // Codes 5, 15, 6, 41, 50, 31/35/36 for one parameter.
  bool readParam(uint32_t index, ParamInfo* out) const;
  std::vector<ParamInfo> readParams() const;
  // Index of the parameter with exactly this name (case-sensitive), or -1.
  int findParam(const std::string& name) const;

 private:
  Plugin() = default;
  std::string path_;
  void* library_ = nullptr;
  PlugMainFn plugMain_ = nullptr;
  SetLogCallbackFn setLogCallback_ = nullptr;
  bool initialised_ = false;
};

// ---------------------------------------------------------------------------
// One plugin instance (codes 18 and 19). Create and destroy it with the GL
// context current. The Plugin must outlive it.

class Instance {
 public:
  // Code 18 with viewport (0, 0, width, height). Initialises the plugin
  // first (code 34) if nobody has.
  static std::unique_ptr<Instance> create(Plugin& plugin, uint32_t width, uint32_t height,
                                          std::string* error);
  ~Instance();  // code 19
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  Plugin& plugin() const { return *plugin_; }
  void* handle() const { return handle_; }
  uint32_t width() const { return viewport_.width; }
  uint32_t height() const { return viewport_.height; }

  // Code 8 with float bits. False when the plugin refuses.
  bool setParam(uint32_t index, float value);
  // By exact name; false (and error says why) for an unknown name or refusal.
  bool setParam(const std::string& name, float value, std::string* error = nullptr);
  // Code 8 with a text pointer (text and file parameters).
  bool setParamText(uint32_t index, const char* text);
  // Code 9 as float bits; false when the low 32 bits are the failure value.
  bool param(uint32_t index, float* value) const;
  // Code 7: the display text (read up to kMaxDisplayChars or a NUL).
  std::string displayText(uint32_t index) const;
  static constexpr size_t kMaxDisplayChars = 127;

  bool setTime(double time);                       // code 20 (the host keeps the double)
  bool setBeatInfo(float bpm, float barPhase);     // code 38
  bool setHostInfo(const char* name, const char* version);  // code 39
  bool resize(uint32_t width, uint32_t height);    // code 23, records the new size
  bool connect();                                  // code 21
  bool disconnect();                               // code 22
  // Code 17 with the given record; the caller binds the host FBO and sets the
  // viewport first, as hosts do. FrameRunner does all of that.
  bool process(const ProcessRecord& record);

 private:
  Instance() = default;
  Plugin* plugin_ = nullptr;
  void* handle_ = nullptr;
  ViewportRecord viewport_{};
  double time_ = 0.0;
};

// ---------------------------------------------------------------------------
// GL objects of the host side. Each owns its GL names and frees them in
// release() (also called by the destructor, which needs the context current).

struct UploadOptions {
  // true: the texture is exactly the picture's size (maxU = maxV = 1).
  // false: the smallest power of two above the picture's size in each
  // direction, so the used part is always smaller (maxU, maxV < 1); the
  // exact size when that texture would pass the GL size limit.
  bool exactSize = false;
  // true: the picture has straight alpha and is premultiplied on upload.
  // false: the bytes are uploaded as they are.
  bool premultiply = true;
};

// The input texture of a frame: RGBA8, linear filtering, clamp to edge. The
// GL texture is made again only when the hardware size changes; the
// unused part of a larger texture is transparent black.
class InputTexture {
 public:
  InputTexture() = default;
  ~InputTexture();
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  // False for an empty picture or one beyond the GL texture size limit.
  bool upload(const Image& image, const UploadOptions& options = {});
  void release();
  // The texture record to hand to the plugin (handle 0 before an upload).
  const TextureRecord& record() const { return record_; }

 private:
  TextureRecord record_{};
  std::vector<uint8_t> staging_;  // flipped/premultiplied copy, reused
};

// The output of a frame: a colour texture (RGBA8 unless set otherwise) and a
// framebuffer of the viewport size, made again only when the size or the
// format changes. Hosts that draw 3D scenes give their framebuffer a depth
// and stencil buffer too; setFormat asks for one.
class OutputTarget {
 public:
  OutputTarget() = default;
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Colour format (GL_RGBA8, GL_SRGB8_ALPHA8, GL_RGBA16F, GL_RGBA32F, ...)
  // and whether a 24-bit depth + 8-bit stencil buffer is attached. Takes
  // effect at the next ensure().
  void setFormat(uint32_t colourFormat, bool depthStencil);
  bool ensure(uint32_t width, uint32_t height);
  void release();
  uint32_t framebuffer() const { return fbo_; }
  uint32_t texture() const { return texture_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t colourFormat() const { return colourFormat_; }
  // Clears to transparent black (a frame that draws nothing stays clear),
  // depth to 1 and stencil to 0.
  void clear();
  // Reads the pixels as drawn (premultiplied), as bytes. topRowFirst flips
  // GL's bottom-first rows into picture order.
  bool read(Image* out, bool topRowFirst = true);
  // Reads the pixels as floats (RGBA, bottom row first), for float formats.
  bool readFloats(std::vector<float>* out);

 private:
  uint32_t fbo_ = 0;
  uint32_t texture_ = 0;
  uint32_t depthStencil_ = 0;  // renderbuffer, 0 = none
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t colourFormat_ = 0x8058;  // GL_RGBA8
  bool wantDepthStencil_ = false;
  bool formatChanged_ = false;
  std::vector<uint8_t> row_;  // scratch for the flip
};

// Drives frames through one instance: one input texture, one output target
// of the instance's size, and the process record, all reused frame to frame.
class FrameRunner {
 public:
  explicit FrameRunner(Instance& instance);
  ~FrameRunner();

  bool setInput(const Image& image, const UploadOptions& options = {});
  // Optional: sets the time (code 20) with this value, then clears the
  // output, binds it, sets the viewport and calls code 17. With finish, waits
  // for the GL work (glFinish) before returning. False when the plugin
  // returns the failure value or there is no input.
  bool renderFrame(double time, bool finish = false);
  // Same without code 20 (hosts that never send the time).
  bool renderFrameNoTime(bool finish = false);
  // Follows Instance::resize: the output target follows the instance size.
  bool resize(uint32_t width, uint32_t height);
  bool readOutput(Image* out, bool topRowFirst = true);

  InputTexture& input() { return input_; }
  OutputTarget& output() { return output_; }
  Instance& instance() { return *instance_; }
  // Skips the clear before each frame (to see what a failing frame leaves).
  void setClearBeforeFrame(bool clear) { clearBeforeFrame_ = clear; }

 private:
  bool draw(bool finish);
  Instance* instance_;
  InputTexture input_;
  OutputTarget output_;
  TextureRecord inputRecord_{};
  TextureRecord* inputList_[1] = {&inputRecord_};
  ProcessRecord record_{};
  bool clearBeforeFrame_ = true;
};

// ---------------------------------------------------------------------------
// GL state check: what hosts expect to find after a plugin call (no program,
// unit 0 active, no textures on units 0..7, no VAO or buffers bound, blending,
// depth and culling off, full colour mask, the given framebuffer bound).
// Returns an empty string when all holds, else a list of what differs.
std::string describeGlStateDifferences(uint32_t expectedFramebuffer);

}  // namespace fx::host
