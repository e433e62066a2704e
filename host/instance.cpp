// Plugin instances: creation with a viewport, parameters, time, beat, resize
// and the processing call, each one plugMain call as a host makes it.
#include <cstring>

#include "host/ffgl_host.h"

namespace fx::host {

namespace {

// The whole pointer is compared, so with 64-bit pointers only the zero-extended code matches. A
// value with other bits in its upper half passes, and create() therefore tests the 32-bit member
// as well.
bool failedPointer(const void* p) { return !p || reinterpret_cast<uintptr_t>(p) == kFfFail; }

// The float crosses the call bit for bit, not converted: 1.0f travels as 0x3F800000, not as 1.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// The instance keeps a pointer to the plugin and calls through it even in its destructor, so the
// plugin has to outlive it.
std::unique_ptr<Instance> Instance::create(Plugin& plugin, uint32_t width, uint32_t height,
                                           std::string* error) {
  if (!plugin.initialised() && !plugin.initialise()) {
    if (error) *error = "the plugin refused to initialise (code 34)";
    return nullptr;
  }
  std::unique_ptr<Instance> instance(new Instance());
  instance->plugin_ = &plugin;
  instance->viewport_ = ViewportRecord{0, 0, width, height};
  // The plugin gets the address of the member, not of a local, so the record lives as long as the
  // instance; handing on the unique_ptr does not move it.
  PlugValue result = plugin.call(op::kInstantiateGL, plugPtr(&instance->viewport_));
  // Failure is the pointer value with all-ones low half; some plugins return null.
  if (failedPointer(result.p) || result.u == kFfFail) {
    if (error) *error = "the plugin failed to make an instance (code 18)";
    return nullptr;
  }
  // Assigned only after both failure tests, so a failure value never becomes the handle that later
  // calls pass on.
  instance->handle_ = result.p;
  return instance;
}

Instance::~Instance() {
  if (handle_) plugin_->call(op::kDeinstantiateGL, plugInt(0), handle_);
}

bool Instance::setParam(uint32_t index, float value) {
  SetParameterRecord record{index, plugInt(bitsOf(value))};
  return plugin_->call(op::kSetParameter, plugPtr(&record), handle_).u == kFfSuccess;
}

// Each call looks the name up again by asking the plugin for its names; with duplicate names the
// first match is set.
bool Instance::setParam(const std::string& name, float value, std::string* error) {
  int index = plugin_->findParam(name);
  if (index < 0) {
    if (error) *error = "unknown parameter \"" + name + "\"";
    return false;
  }
  if (!setParam(static_cast<uint32_t>(index), value)) {
    if (error) *error = "the plugin refused the value " + std::to_string(value) + " for \"" + name + "\"";
    return false;
  }
  return true;
}

bool Instance::setParamText(uint32_t index, const char* text) {
  SetParameterRecord record{index, plugPtr(text)};
  return plugin_->call(op::kSetParameter, plugPtr(&record), handle_).u == kFfSuccess;
}

// An all-ones word read as a float is a NaN, so no ordinary value is mistaken for failure. On
// failure *value stays untouched.
bool Instance::param(uint32_t index, float* value) const {
  uint32_t bits = plugin_->callInt(op::kGetParameter, index, handle_);
  if (bits == kFfFail) return false;
  std::memcpy(value, &bits, sizeof *value);
  return true;
}

std::string Instance::displayText(uint32_t index) const {
  auto* text = static_cast<const char*>(plugin_->call(op::kGetParameterDisplay, plugInt(index), handle_).p);
  if (failedPointer(text)) return std::string();
  size_t n = 0;
  while (n < kMaxDisplayChars && text[n] != '\0') ++n;
  return std::string(text, n);
}

// time_ takes the new value even when the plugin refuses it.
bool Instance::setTime(double time) {
  time_ = time;
  return plugin_->call(op::kSetTime, plugPtr(&time_), handle_).u == kFfSuccess;
}

bool Instance::setBeatInfo(float bpm, float barPhase) {
  BeatInfoRecord record{bpm, barPhase};
  return plugin_->call(op::kSetBeatInfo, plugPtr(&record), handle_).u == kFfSuccess;
}

bool Instance::setHostInfo(const char* name, const char* version) {
  HostInfoRecord record{name, version};
  return plugin_->call(op::kSetHostInfo, plugPtr(&record), handle_).u == kFfSuccess;
}

// After a refusal viewport_ still holds the size from before the call.
bool Instance::resize(uint32_t width, uint32_t height) {
  ViewportRecord viewport{0, 0, width, height};
  bool ok = plugin_->call(op::kResize, plugPtr(&viewport), handle_).u == kFfSuccess;
  if (ok) viewport_ = viewport;
  return ok;
}

bool Instance::connect() { return plugin_->callInt(op::kConnect, 0, handle_) == kFfSuccess; }

bool Instance::disconnect() { return plugin_->callInt(op::kDisconnect, 0, handle_) == kFfSuccess; }

bool Instance::process(const ProcessRecord& record) {
  return plugin_->call(op::kProcessOpenGL, plugPtr(&record), handle_).u == kFfSuccess;
}

}  // namespace fx::host
