// Loading a plugin library and the global (instance-free) queries a host
// makes: identity, capabilities and the parameter table.
#include <cstring>

#include "host/ffgl_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fx::host {

namespace {

// Returns null on failure on either platform; the reason is written only if the caller passed a
// string.
void* openLibrary(const std::string& path, std::string* error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module && error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
#else
  // RTLD_LOCAL: two plugins built from the same framework must not share
  // symbols. RTLD_NOW: fail here, not in the middle of a frame.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    // Reading dlerror also clears it, so the message is fetched once and kept.
    const char* why = dlerror();
    // With the path "x.so", the reason "x.so: not found" loses its first 4 + 2 characters and
    // becomes "not found".
    std::string reason = why ? why : "unknown error";
    // dlerror repeats the path; say it once.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    *error = "cannot load " + path + ": " + reason;
  }
  return library;
#endif
}

void* findSymbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

// After this, function pointers taken from the library and texts it owns may no longer be used.
void closeLibrary(void* library) {
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

// Copies the bits because standard C++ does not guarantee a cast from an object pointer to a
// function pointer. Fn cannot be deduced from the argument, so callers name it.
template <typename Fn>
Fn symbolAs(void* symbol) {
  Fn fn;
  static_assert(sizeof fn == sizeof symbol);
  std::memcpy(&fn, &symbol, sizeof fn);
  return fn;
}

// A fixed-width text field that need not be NUL-terminated.
std::string fixedText(const char* chars, size_t width) {
  // The width is tested before the character is read, so a field filled to its last character is
  // never read past its end.
  size_t n = 0;
  while (n < width && chars[n] != '\0') ++n;
  return std::string(chars, n);
}

// The reverse of passing a float in the integer member: 0x3F000000 becomes 0.5.
float floatBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Longest group or option name the host reads.
constexpr uint32_t kMaxNameChars = 255;

}  // namespace

std::string paramTypeName(uint32_t type) {
  switch (type) {
    case ptype::kBoolean: return "boolean";
    case ptype::kEvent: return "event";
    case ptype::kRed: return "red";
    case ptype::kGreen: return "green";
    case ptype::kBlue: return "blue";
    case ptype::kXPos: return "x";
    case ptype::kYPos: return "y";
    case ptype::kStandard: return "standard";
    case ptype::kOption: return "option";
    case ptype::kBuffer: return "buffer";
    case ptype::kInteger: return "integer";
    case ptype::kFile: return "file";
    case ptype::kText: return "text";
    case ptype::kHue: return "hue";
    case ptype::kSaturation: return "saturation";
    case ptype::kBrightness: return "brightness";
    case ptype::kAlpha: return "alpha";
    // An unknown type keeps its number in the text, so it can still be told apart.
    default: return "type " + std::to_string(type);
  }
}

// Only plugMain is required; a library without SetLogCallback still loads. Nothing is initialised
// here: that is left to initialise(), which Instance::create() calls when needed.
std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
  void* library = openLibrary(path, error);
  if (!library) return nullptr;
  void* main = findSymbol(library, "plugMain");
  if (!main) {
    if (error) *error = path + " is not an FFGL plugin (no plugMain export)";
    // No Plugin owns the handle yet, so it is closed by hand; once library_ is set, the destructor
    // does it.
    closeLibrary(library);
    return nullptr;
  }
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->path_ = path;
  plugin->library_ = library;
  plugin->plugMain_ = symbolAs<PlugMainFn>(main);
  if (void* setLog = findSymbol(library, "SetLogCallback")) {
    plugin->setLogCallback_ = symbolAs<SetLogCallbackFn>(setLog);
    // Hosts register their logger right after loading, before initialising.
    plugin->setLogCallback_(collectorCallback());
  }
  return plugin;
}

// Instances must be gone by now, since their destructors still call through this object.
Plugin::~Plugin() {
  // Hosts deinitialise before they unload, whether or not they initialised:
  // a plugin makes what answers global queries on the first one it gets.
  if (plugMain_) deinitialise();
  // Unhook the collector before the library's code goes away.
  if (setLogCallback_) setLogCallback_(nullptr);
  if (library_) closeLibrary(library_);
}

// plugMain_ is not tested here; load() hands out no Plugin without it.
PlugValue Plugin::call(uint32_t code, PlugValue input, void* instance) const {
  return plugMain_(code, input, instance);
}

// Returns just the 32-bit member, so queries answered with a pointer have to go through call().
uint32_t Plugin::callInt(uint32_t code, uint32_t input, void* instance) const {
  return plugMain_(code, plugInt(input), instance).u;
}

// Replaces the collector that load() registered. Without the export it does nothing.
void Plugin::setLogCallback(LogCallbackFn callback) const {
  if (setLogCallback_) setLogCallback_(callback);
}

// A refusal leaves the flag as it was; Instance::create() reads it to decide whether to initialise
// first.
bool Plugin::initialise() {
  bool ok = callInt(op::kInitialiseV2) == kFfSuccess;
  if (ok) initialised_ = true;
  return ok;
}

// The flag drops whatever the plugin answers, so the next Instance::create() initialises again.
bool Plugin::deinitialise() {
  initialised_ = false;
  return callInt(op::kDeinitialise) == kFfSuccess;
}

// Only the basic record is required; without the extended one its fields keep their defaults. The
// result is built in a local, so *out is unchanged on failure.
bool Plugin::readInfo(PluginInfo* out) const {
  PluginInfo info;
  auto* record = static_cast<const PluginInfoRecord*>(call(op::kGetInfo, plugInt(0)).p);
  if (!record || reinterpret_cast<uintptr_t>(record) == kFfFail) return false;
  info.apiMajor = record->apiMajor;
  info.apiMinor = record->apiMinor;
  info.id = fixedText(record->id, sizeof record->id);
  info.name = fixedText(record->name, sizeof record->name);
  info.type = record->type;
  auto* extended = static_cast<const ExtendedInfoRecord*>(call(op::kGetExtendedInfo, plugInt(0)).p);
  if (extended && reinterpret_cast<uintptr_t>(extended) != kFfFail) {
    info.versionMajor = extended->versionMajor;
    info.versionMinor = extended->versionMinor;
    if (extended->description) info.description = extended->description;
    if (extended->about) info.about = extended->about;
  }
  uint32_t minInputs = callInt(op::kGetPluginCaps, cap::kMinimumInputFrames);
  uint32_t maxInputs = callInt(op::kGetPluginCaps, cap::kMaximumInputFrames);
  // Unchecked, the failure code would read as a count of over four billion inputs; 0 takes its
  // place.
  info.minInputs = minInputs == kFfFail ? 0 : minInputs;
  info.maxInputs = maxInputs == kFfFail ? 0 : maxInputs;
  *out = std::move(info);
  return true;
}

// Returns -1 on failure, as distinct from 0 for a plugin without parameters; loops up to the count
// run zero times for both. The upper bound keeps the cast from turning negative.
int Plugin::paramCount() const {
  uint32_t count = callInt(op::kGetNumParameters);
  if (count == kFfFail || count > 0x7FFFFFFFu) return -1;
  return static_cast<int>(count);
}

// Name and type are required. A refused default, range or group leaves that field of ParamInfo at
// its initial value, and *out is written only on success.
bool Plugin::readParam(uint32_t index, ParamInfo* out) const {
  ParamInfo param;
  param.index = index;
  auto* name = static_cast<const char*>(call(op::kGetParameterName, plugInt(index)).p);
  if (!name || reinterpret_cast<uintptr_t>(name) == kFfFail) return false;
  param.name = fixedText(name, kMaxNameChars);
  param.type = callInt(op::kGetParameterType, index);
  if (param.type == kFfFail) return false;

  // One answer, two readings: a text parameter returns a pointer, the others return the bits of a
  // float. The type must therefore be known before the value is looked at.
  PlugValue def = call(op::kGetParameterDefault, plugInt(index));
  if (param.isText()) {
    if (def.p && reinterpret_cast<uintptr_t>(def.p) != kFfFail)
      param.defaultText = fixedText(static_cast<const char*>(def.p), 4096);
  } else if (def.u != kFfFail) {
    param.defaultValue = floatBits(def.u);
  }

  // Starts as 0 to 1 and is copied to the parameter only if the plugin reports success.
  GetRangeRecord range{index, 0.0f, 1.0f};
  if (call(op::kGetRange, plugPtr(&range)).u == kFfSuccess) {
    param.rangeMin = range.min;
    param.rangeMax = range.max;
  }

  // The plugin copies the group without a terminator: zero the buffer first.
  char group[kMaxNameChars + 1] = {};
  // The plugin is told 255 characters while the buffer holds 256, so the last zero remains as the
  // terminator even for a group of full length.
  GetStringRecord request{index, {group, kMaxNameChars}};
  if (call(op::kGetParamGroup, plugPtr(&request)).u == kFfSuccess) param.group = group;

  // Element counts of non-option parameters are meaningless (look at the type first).
  if (param.type == ptype::kOption) {
    uint32_t count = callInt(op::kGetNumParameterElements, index);
    if (count != kFfFail) {
      // The cap bounds the number of calls and entries when a plugin reports a huge count.
      for (uint32_t e = 0; e < count && e < 4096; ++e) {
        ElementRequest element{index, e};
        ParamOption option;
        auto* optionName = static_cast<const char*>(call(op::kGetParameterElementName, plugPtr(&element)).p);
        // An option without a name is still added, with an empty one, so positions in the list
        // keep matching the plugin's element indices.
        if (optionName && reinterpret_cast<uintptr_t>(optionName) != kFfFail)
          option.name = fixedText(optionName, kMaxNameChars);
        uint32_t value = call(op::kGetParameterElementValue, plugPtr(&element)).u;
        // Without a value of its own an element gets its index: the third one, e = 2, becomes 2.0.
        option.value = value == kFfFail ? static_cast<float>(e) : floatBits(value);
        param.options.push_back(std::move(option));
      }
    }
  }
  *out = std::move(param);
  return true;
}

// Unreadable parameters are skipped, so a position in the list may differ from the plugin's index.
// If parameter 1 of 0 to 2 fails, the second entry has index 2; use param.index for calls.
std::vector<ParamInfo> Plugin::readParams() const {
  std::vector<ParamInfo> params;
  int count = paramCount();
  for (int i = 0; i < count; ++i) {
    ParamInfo param;
    if (readParam(static_cast<uint32_t>(i), &param)) params.push_back(std::move(param));
  }
  return params;
}

// Returns the plugin's own index, not a position in readParams(). The match is exact and
// case-sensitive, the first of equal names wins, and a name that cannot be read is passed over.
int Plugin::findParam(const std::string& name) const {
  int count = paramCount();
  for (int i = 0; i < count; ++i) {
    auto* text = static_cast<const char*>(call(op::kGetParameterName, plugInt(static_cast<uint32_t>(i))).p);
    if (!text || reinterpret_cast<uintptr_t>(text) == kFfFail) continue;
    if (fixedText(text, kMaxNameChars) == name) return i;
  }
  return -1;
}

}  // namespace fx::host
