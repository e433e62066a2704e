// libFuzzer target: plugMain driven by a host script decoded from the input
// (fuzz/host_script.h), the plugin linked in so the sanitizers see inside it,
// on a real GL context (EGL surfaceless, Mesa llvmpipe). The script may call
// anything in any order with what a host can pass: null records, stale and
// bogus handles, out-of-range indices, NaN and infinite values, sizes from 0
// to 2^32 - 1, inconsistent texture records, unknown codes, re-instantiation,
// GL de-initialisation and re-initialisation of live instances, GL state left
// set by the host. Besides the sanitizers it checks:
// - after every frame drawn into a real framebuffer, the host's GL state is
//   as the frame driver's contract says (host/gl_state_check.cpp,
//   host/leftover_gl_state.h);
// - every text the plugin returns is NUL-terminated;
// - at the end of the script, once its instances are destroyed, no GL object
//   of the plugin is left alive (host/gl_names.h).
// The same source serves every plugin library: CMake links one per plugin.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/gl_reinit.h"
#include "fuzz/host_script.h"
#include "gl/gl.h"
#include "host/ffgl_host.h"
#include "host/gl_context.h"
#include "host/gl_names.h"
#include "host/leftover_gl_state.h"

// The plugin's entry points, linked in, seen through the host's reading of
// the interface (host/ffgl_wire.h).
extern "C" fx::host::PlugValue plugMain(uint32_t code, fx::host::PlugValue input, void* instance);
extern "C" void SetLogCallback(fx::host::LogCallbackFn callback);

namespace {

using namespace fx::host;
using namespace fx::fuzz;

constexpr int kMaxOps = 48;
constexpr int kMaxLive = 4;
// FX_FUZZ_TRACE=1 prints each operation of a script (to replay a finding).
const bool kTrace = std::getenv("FX_FUZZ_TRACE") != nullptr;

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "plug_main_fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

void logSink(const char* message) {
  if (!message) fail("log", "null message");
  (void)std::strlen(message);
}

// The host side, made once: a context, input textures of a few sizes, two
// output framebuffers, and the GL names alive before any plugin call.
struct Host {
  GlContext gl;
  GLuint textures[3] = {};
  uint32_t textureSizes[3][2] = {{64, 64}, {1, 1}, {7, 5}};
  GLuint deletedTexture = 0;
  OutputTarget outputs[2];
  uint32_t outputSizes[2][2] = {{64, 48}, {16, 16}};
  GlNames names;
};

Host* gHost = nullptr;

void makeHost() {
  gHost = new Host();
  std::string error;
  if (!gHost->gl.create(&error)) fail("GL context", error);
  for (int i = 0; i < 3; ++i) {
    const uint32_t w = gHost->textureSizes[i][0], h = gHost->textureSizes[i][1];
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p * 37 + i);
    glGenTextures(1, &gHost->textures[i]);
    glBindTexture(GL_TEXTURE_2D, gHost->textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenTextures(1, &gHost->deletedTexture);
  glDeleteTextures(1, &gHost->deletedTexture);
  for (int i = 0; i < 2; ++i) {
    gHost->outputs[i].setFormat(GL_RGBA8, true);
    if (!gHost->outputs[i].ensure(gHost->outputSizes[i][0], gHost->outputSizes[i][1])) fail("host", "output");
  }
  gHost->names = liveGlNames();
  SetLogCallback(&logSink);
}

// One script's view of the plugin's instances.
struct Session {
  struct Live {
    void* handle;
    bool glReady;
  };
  std::vector<Live> live;
  void* stale = nullptr;  // the last destroyed handle
  uint32_t framesOfPicture0 = 0;  // frames drawn from the first input texture

  void* handle(HandleKind kind) {
    switch (kind) {
      case HandleKind::Null: return nullptr;
      case HandleKind::Stale: return stale;
      case HandleKind::Bogus: return reinterpret_cast<void*>(uintptr_t{0x1000});
      default: {
        const size_t i = static_cast<size_t>(kind) - static_cast<size_t>(HandleKind::Live0);
        return i < live.size() ? live[i].handle : nullptr;
      }
    }
  }
  Live* find(void* h) {
    for (Live& l : live) {
      if (l.handle == h) return &l;
    }
    return nullptr;
  }
};

bool failed(PlugValue v) { return v.u == kFfFail; }

void checkText(const char* what, const void* text) {
  if (text && reinterpret_cast<uintptr_t>(text) != kFfFail) (void)std::strlen(static_cast<const char*>(text));
  (void)what;
}

uint32_t size(ByteReader& in) { return kSizes[in.pick(kSizeCount)]; }

float value(ByteReader& in) {
  switch (static_cast<ValueKind>(in.pick(static_cast<uint32_t>(ValueKind::Count)))) {
    case ValueKind::Raw: return in.f32();
    case ValueKind::Zero: return 0.0f;
    case ValueKind::One: return 1.0f;
    case ValueKind::Half: return 0.5f;
    case ValueKind::Negative: return -2.5f;
    case ValueKind::Huge: return 3.0e38f;
    case ValueKind::NaN: return std::numeric_limits<float>::quiet_NaN();
    case ValueKind::Infinity: return std::numeric_limits<float>::infinity();
    case ValueKind::MinusInfinity: return -std::numeric_limits<float>::infinity();
    default: return std::numeric_limits<float>::denorm_min();
  }
}

uint32_t index(ByteReader& in) {
  switch (in.pick(5)) {
    case 0: return in.pick(16);  // the parameters (12 rows in the largest plugin) and just past them
    case 1: return 0xFFFFFFFFu;
    case 2: return 0x80000000u;
    case 3: return in.u32();
    default: return in.pick(4);
  }
}

HandleKind handleKind(ByteReader& in) { return static_cast<HandleKind>(in.pick(static_cast<uint32_t>(HandleKind::Count))); }

void instantiate(Session& s, const ViewportRecord* viewport) {
  if (s.live.size() >= kMaxLive) return;
  if (kTrace && viewport) std::fprintf(stderr, "  instantiate %ux%u\n", viewport->width, viewport->height);
  const PlugValue made = plugMain(op::kInstantiateGL, plugPtr(viewport), nullptr);
  if (failed(made)) return;
  if (!made.p) fail("instantiate", "null handle with success");
  s.live.push_back({made.p, true});
}

void deinstantiate(Session& s, void* h) {
  const PlugValue result = plugMain(op::kDeinstantiateGL, plugInt(0), h);
  for (size_t i = 0; i < s.live.size(); ++i) {
    if (s.live[i].handle != h) continue;
    if (failed(result)) fail("deinstantiate", "a live instance refused");
    s.live.erase(s.live.begin() + static_cast<long>(i));
    s.stale = h;
    return;
  }
  if (!failed(result) && h) fail("deinstantiate", "an unknown handle accepted");
}

// Re-uploads the first input texture with its pattern rolled right by 2
// columns per frame.
void movePicture0(uint32_t frame) {
  const uint32_t w = gHost->textureSizes[0][0], h = gHost->textureSizes[0][1];
  static std::vector<uint8_t> pixels;
  pixels.resize(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t source = (static_cast<size_t>(y) * w + (x + w - (2 * frame) % w) % w) * 4;
      uint8_t* to = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      for (size_t c = 0; c < 4; ++c) to[c] = static_cast<uint8_t>((source + c) * 37);
    }
  }
  glBindTexture(GL_TEXTURE_2D, gHost->textures[0]);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

void process(Session& s, ByteReader& in) {
  void* h = s.handle(handleKind(in));
  static const uint32_t kCounts[] = {0, 1, 2, 4, 0xFFFFFFFFu};
  const uint32_t count = kCounts[in.pick(5)];
  const bool nullList = in.pick(8) == 0;
  const bool nullEntry = in.pick(8) == 0;
  const uint32_t textureKind = in.pick(6);
  TextureRecord texture{};
  // The first input picture moves 2 columns a frame, so the person analysis
  // estimates motion and draws its mask moved along it.
  if (textureKind == 0) movePicture0(s.framesOfPicture0++);
  if (textureKind < 3) {
    texture.handle = gHost->textures[textureKind];
    texture.hardwareWidth = gHost->textureSizes[textureKind][0];
    texture.hardwareHeight = gHost->textureSizes[textureKind][1];
    texture.width = texture.hardwareWidth;
    texture.height = texture.hardwareHeight;
  } else if (textureKind == 3) {
    texture.handle = 0;
  } else if (textureKind == 4) {
    texture.handle = gHost->deletedTexture;
  } else {
    texture.handle = in.u32();
  }
  if (in.pick(3) == 0) {  // a record that does not match its texture
    texture.width = size(in);
    texture.height = size(in);
    texture.hardwareWidth = size(in);
    texture.hardwareHeight = size(in);
  }
  TextureRecord* inputs[4] = {nullEntry ? nullptr : &texture, &texture, nullptr, &texture};
  const uint32_t fboKind = in.pick(4);
  uint32_t fbo = 0;
  const OutputTarget* output = nullptr;
  if (fboKind < 2) {
    output = &gHost->outputs[fboKind];
    fbo = output->framebuffer();
  } else if (fboKind == 3) {
    fbo = in.u32();
  }
  const uint32_t leftoverPick = in.pick(static_cast<uint32_t>(kLeftoverGlStateCount) + 4);
  const LeftoverGlState* leftover = leftoverPick < kLeftoverGlStateCount ? &kLeftoverGlStates[leftoverPick] : nullptr;

  ProcessRecord record{count, nullList ? nullptr : inputs, fbo};
  if (kTrace) {
    std::fprintf(stderr, "  process: count %u list %d entry %d texture %u (%ux%u in %ux%u) fbo %u leftover %s\n", count,
                 !nullList, !nullEntry, texture.handle, texture.width, texture.height, texture.hardwareWidth,
                 texture.hardwareHeight, fbo, leftover ? leftover->name : "none");
  }
  if (output) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, static_cast<GLsizei>(output->width()), static_cast<GLsizei>(output->height()));
  }
  if (leftover && output) leftover->leave();
  const PlugValue result = plugMain(op::kProcessOpenGL, plugPtr(in.pick(16) == 0 ? nullptr : &record), h);
  if (!failed(result) && output) {
    const std::string differences = describeGlStateDifferences(fbo);
    if (!differences.empty()) fail("GL state after a frame", differences);
    if (leftover && !handedBackAsAgreed(*leftover)) fail("GL state after a frame", leftover->name);
  }
  if (leftover && output) leftover->clear();
  while (glGetError() != GL_NO_ERROR) {
  }
}

void setParam(Session& s, ByteReader& in) {
  void* h = s.handle(handleKind(in));
  SetParameterRecord record{};
  record.index = index(in);
  const float v = value(in);
  record.value = plugInt(0);
  std::memcpy(&record.value.u, &v, sizeof v);
  const bool nullRecord = in.pick(16) == 0;
  const PlugValue result = plugMain(op::kSetParameter, plugPtr(nullRecord ? nullptr : &record), h);
  if (!failed(result) && (std::isnan(v) || std::isinf(v))) fail("set parameter", "a value that is not a number taken");
}

void getParam(Session& s, ByteReader& in) {
  void* h = s.handle(handleKind(in));
  static const uint32_t kCodes[] = {op::kGetParameterDisplay, op::kGetParameter, 45, op::kGetInputStatus};
  const uint32_t code = kCodes[in.pick(4)];
  PlugValue arg = plugInt(index(in));
  if (in.pick(2) == 0) arg.p = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(arg.p) | 0xABCD00000000ull);
  const PlugValue result = plugMain(code, arg, h);
  if (code == op::kGetParameterDisplay) checkText("display", result.p);
}

void resize(Session& s, ByteReader& in) {
  void* h = s.handle(handleKind(in));
  const ViewportRecord viewport{0, 0, size(in), size(in)};
  if (kTrace) std::fprintf(stderr, "  resize %ux%u\n", viewport.width, viewport.height);
  plugMain(op::kResize, plugPtr(in.pick(8) == 0 ? nullptr : &viewport), h);
}

void hostValues(Session& s, ByteReader& in) {
  void* h = s.handle(handleKind(in));
  switch (in.pick(4)) {
    case 0: {
      const double time = static_cast<double>(value(in)) * 1000.0;
      plugMain(op::kSetTime, plugPtr(in.pick(8) == 0 ? nullptr : &time), h);
      break;
    }
    case 1: {
      const BeatInfoRecord beat{value(in), value(in)};
      plugMain(op::kSetBeatInfo, plugPtr(in.pick(8) == 0 ? nullptr : &beat), h);
      break;
    }
    case 2: {
      const HostInfoRecord info{in.pick(2) ? "Fuzz Host" : nullptr, in.pick(2) ? "1.0" : nullptr};
      plugMain(op::kSetHostInfo, plugPtr(in.pick(8) == 0 ? nullptr : &info), h);
      break;
    }
    default:
      plugMain(op::kSetSampleRate, plugInt(in.u32()), h);
      break;
  }
}

void globalQuery(Session& s, ByteReader& in) {
  static const uint32_t kCodes[] = {op::kGetInfo, op::kGetNumParameters, op::kGetParameterName, op::kGetParameterDefault,
                                    op::kGetPluginCaps, op::kGetExtendedInfo, op::kGetParameterType,
                                    op::kGetNumParameterElements, op::kGetParameterUsage, op::kGetPluginShortName,
                                    op::kGetParameterElementName, op::kGetParameterElementValue, op::kGetRange,
                                    op::kGetThumbnail, 43, 44, 45, 47, 48, op::kGetParamGroup, op::kGetParamDisplayName};
  const uint32_t code = kCodes[in.pick(sizeof kCodes / sizeof kCodes[0])];
  void* h = in.pick(3) == 0 ? s.handle(handleKind(in)) : nullptr;
  const bool nullRecord = in.pick(8) == 0;
  ElementRequest pair{index(in), index(in)};
  GetRangeRecord range{index(in), 0.0f, 0.0f};
  ThumbnailRecord thumbnail{0, 0, nullptr};
  char buffer[64] = {};
  GetStringRecord text{index(in), {buffer, in.pick(65)}};
  PlugValue arg = plugInt(index(in));
  switch (code) {
    case op::kGetParameterElementName:
    case op::kGetParameterElementValue:
    case 44:
    case 48:
      arg = plugPtr(nullRecord ? nullptr : &pair);
      break;
    case op::kGetRange:
      arg = plugPtr(nullRecord ? nullptr : &range);
      break;
    case op::kGetThumbnail:
      arg = plugPtr(nullRecord ? nullptr : &thumbnail);
      break;
    case op::kGetParamGroup:
    case op::kGetParamDisplayName:
      arg = plugPtr(nullRecord ? nullptr : &text);
      break;
    default:
      break;
  }
  const PlugValue result = plugMain(code, arg, h);
  switch (code) {
    case op::kGetParameterName:
    case op::kGetPluginShortName:
    case op::kGetParameterElementName:
    case 44:
      checkText("name", result.p);
      break;
    case op::kGetExtendedInfo:
      if (result.p) {
        const auto* info = static_cast<const ExtendedInfoRecord*>(result.p);
        checkText("description", info->description);
        checkText("about", info->about);
      }
      break;
    default:
      break;
  }
}

void raw(Session& s, ByteReader& in) {
  const uint32_t code = in.u32();
  void* h = s.handle(handleKind(in));
  alignas(8) uint8_t zeros[64] = {};
  // Codes that take a record get none or one of zeros; only those that take
  // an integer get any integer (a host never passes an integer for a record).
  static const uint32_t kRecordCodes[] = {8, 17, 18, 20, 23, 35, 36, 37, 38, 39, 41, 42, 44, 46, 48, 50, 51};
  bool takesRecord = false;
  for (uint32_t c : kRecordCodes) takesRecord = takesRecord || c == code;
  PlugValue arg = plugInt(0);
  const uint32_t kind = in.pick(3);
  if (kind == 1) arg = takesRecord ? plugPtr(zeros) : plugInt(in.u32());
  if (kind == 2) arg = plugPtr(takesRecord ? zeros : nullptr);
  if (code == op::kInstantiateGL) {
    instantiate(s, static_cast<const ViewportRecord*>(arg.p));
  } else if (code == op::kDeinstantiateGL) {
    deinstantiate(s, h);
  } else {
    plugMain(code, arg, h);
  }
}

void glReinit(Session& s, ByteReader& in) {
  if (s.live.empty()) return;
  Session::Live& l = s.live[in.pick(static_cast<uint32_t>(s.live.size()))];
  const uint32_t what = in.pick(3);
  const uint32_t w = size(in), h = size(in);
  if (kTrace) std::fprintf(stderr, "  GL re-init %u at %ux%u\n", what, w, h);
  if (what != 1 && l.glReady) {
    deinitGlInPlace(l.handle);
    l.glReady = false;
  }
  if (what != 0 && !l.glReady) {
    // Made anew even when it fails: a failed initialisation keeps what it
    // made until the next de-initialisation, as after code 18.
    initGlInPlace(l.handle, w, h);
    l.glReady = true;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
}

void runScript(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  Session s;
  for (int n = 0; n < kMaxOps && !in.empty(); ++n) {
    const Op next = static_cast<Op>(in.pick(static_cast<uint32_t>(Op::Count)));
    if (kTrace) std::fprintf(stderr, "op %d: %d (%zu bytes left)\n", n, static_cast<int>(next), in.remaining());
    switch (next) {
      case Op::Instantiate: {
        const ViewportRecord viewport{0, 0, ::size(in), ::size(in)};
        instantiate(s, in.pick(16) == 0 ? nullptr : &viewport);
        break;
      }
      case Op::Deinstantiate: deinstantiate(s, s.handle(handleKind(in))); break;
      case Op::Process: process(s, in); break;
      case Op::SetParam: setParam(s, in); break;
      case Op::GetParam: getParam(s, in); break;
      case Op::Resize: resize(s, in); break;
      case Op::HostValues: hostValues(s, in); break;
      case Op::Connection:
        plugMain(in.pick(2) ? op::kConnect : op::kDisconnect, plugInt(0), s.handle(handleKind(in)));
        break;
      case Op::GlobalQuery: globalQuery(s, in); break;
      case Op::Library: plugMain(in.pick(2) ? op::kInitialiseV2 : op::kDeinitialise, plugInt(0), nullptr); break;
      case Op::Raw: raw(s, in); break;
      case Op::GlReinit: glReinit(s, in); break;
      case Op::LogCallback: SetLogCallback(in.pick(2) ? &logSink : nullptr); break;
      default: break;
    }
  }
  // The host tears down what it made: every instance, then the library.
  while (!s.live.empty()) deinstantiate(s, s.live.front().handle);
  plugMain(op::kDeinitialise, plugInt(0), nullptr);
  SetLogCallback(&logSink);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  while (glGetError() != GL_NO_ERROR) {
  }
  const std::string leftAlive = describeGlNameDifferences(gHost->names, liveGlNames());
  if (!leftAlive.empty()) fail("GL objects after every instance was destroyed", leftAlive);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runScript(data, size);
  return 0;
}
