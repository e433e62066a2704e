// The FFGL dispatcher behind plugMain: answers identity and parameter queries
// from the registered plugin info and the prototype instance, and routes
// instance calls to the hooks of the instance the host names. No call may
// crash the host: null records, unknown instances, out-of-range indices and
// unknown codes all return the failure value, and no exception leaves here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "ffgl/abi.h"
#include "ffgl/gl_entry_points.h"
#include "ffgl/plugin_base.h"
#include "ffgl/plugin_info.h"
#include "base/log.h"

namespace ffgl {

namespace {

// Process-wide dispatcher state. Hosts call one instance from one thread at a
// time, but different instances (and global queries) may come from different
// threads, so the shared parts are guarded.
struct Dispatcher {
  std::mutex lock;
  CFFGLPlugin* prototype = nullptr;   // made lazily for parameter queries
  std::vector<CFFGLPlugin*> live;     // handles returned by code 18 and not yet destroyed
};

Dispatcher& dispatcher() {
  // Never destroyed: hosts may call in after static destructors started. In
  // static storage, not on the heap, so unloading the library gives its
  // memory back (the list of live handles frees its own once empty).
  alignas(Dispatcher) static unsigned char storage[sizeof(Dispatcher)];
  static Dispatcher* d = new (storage) Dispatcher();
  return *d;
}

const Mixed kFailValue = mixedFromUint(kFail);
const Mixed kSuccessValue = mixedFromUint(kSuccess);
const Mixed kNullPointer = mixedFromPointer(nullptr);

Mixed floatResult(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return mixedFromUint(bits);
}

float floatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

CFFGLPlugin* makeInstance() {
  const CFFGLPluginInfo* info = registeredPluginInfo();
  if (!info || !info->factory()) return nullptr;
  CFFGLPlugin* instance = nullptr;
  if (info->factory()(&instance) != kSuccess) return nullptr;
  return instance;
}

// The prototype answers global parameter queries; made on first need. Caller
// holds the lock.
CFFGLPlugin* prototypeLocked(Dispatcher& d) {
  if (!d.prototype) d.prototype = makeInstance();
  return d.prototype;
}

bool isLive(Dispatcher& d, void* handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> guard(d.lock);
  return std::find(d.live.begin(), d.live.end(), static_cast<CFFGLPlugin*>(handle)) != d.live.end();
}

Mixed instantiate(const ViewportStruct* viewport) {
  if (!viewport) return kFailValue;
  Dispatcher& d = dispatcher();
  std::unique_ptr<CFFGLPlugin> instance;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    CFFGLPlugin* prototype = prototypeLocked(d);
    if (!prototype) return kFailValue;
    instance.reset(makeInstance());
    if (!instance) return kFailValue;
    // A new instance starts from the registered defaults.
    for (uint32_t i = 0; i < prototype->numParams(); ++i) {
      if (!prototype->hasParam(i)) continue;
      uint32_t result = isTextType(prototype->paramType(i))
                            ? instance->setTextParameter(i, prototype->paramDefaultText(i))
                            : instance->setFloatParameter(i, prototype->paramDefault(i));
      if (result != kSuccess) return kFailValue;
    }
  }
  bool ready = false;
  try {
    ready = loadGlEntryPointsOnce() && instance->initGL(*viewport) == kSuccess;
  } catch (...) {
    ready = false;
  }
  if (!ready) {
    // Release whatever the failed initialisation made before the instance goes.
    try {
      instance->deinitGL();
    } catch (...) {
    }
    return kFailValue;
  }
  std::lock_guard<std::mutex> guard(d.lock);
  d.live.push_back(instance.get());
  return mixedFromPointer(instance.release());
}

Mixed deinstantiate(CFFGLPlugin* instance) {
  Dispatcher& d = dispatcher();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.live.erase(std::remove(d.live.begin(), d.live.end(), instance), d.live.end());
    if (d.live.empty()) std::vector<CFFGLPlugin*>().swap(d.live);
  }
  if (instance->connected) instance->disconnect();
  instance->connected = false;
  instance->deinitGL();
  delete instance;
  return kSuccessValue;
}

// Copies at most maxToWrite bytes of text and no terminator: the host zeroed
// its buffer.
Mixed copyToHostBuffer(const StringBufferStruct& buffer, const char* text) {
  if (!buffer.address || buffer.maxToWrite == 0 || !text) return kFailValue;
  std::size_t n = std::min<std::size_t>(std::strlen(text), buffer.maxToWrite);
  std::memcpy(buffer.address, text, n);
  return kSuccessValue;
}

// Codes answered without an instance: identity, capabilities and the
// parameter registry (through the prototype).
Mixed globalCall(uint32_t code, Mixed input, bool* handled) {
  *handled = true;
  const uint32_t arg = input.uintValue;
  Dispatcher& d = dispatcher();
  switch (code) {
    case kGetInfo: {
      const CFFGLPluginInfo* info = registeredPluginInfo();
      return info ? mixedFromPointer(info->info()) : kNullPointer;
    }
    case kGetExtendedInfo: {
      const CFFGLPluginInfo* info = registeredPluginInfo();
      return info ? mixedFromPointer(info->extendedInfo()) : kNullPointer;
    }
    case kInitialiseV2: {
      std::lock_guard<std::mutex> guard(d.lock);
      return prototypeLocked(d) ? kSuccessValue : kFailValue;
    }
    case kDeinitialise: {
      std::lock_guard<std::mutex> guard(d.lock);
      delete d.prototype;
      d.prototype = nullptr;
      return kSuccessValue;
    }
    case kGetThumbnail:
      return kFailValue;  // no thumbnail
    default:
      break;
  }

  std::lock_guard<std::mutex> guard(d.lock);
  switch (code) {
    case kGetNumParameters:
    case kGetParameterName:
    case kGetParameterDefault:
    case kGetParameterType:
    case kGetPluginCaps:
    case kGetNumParameterElements:
    case kGetParameterUsage:
    case kGetPluginShortName:
    case kGetParameterElementName:
    case kGetParameterElementValue:
    case kGetRange:
    case kGetNumFileParameterExtensions:
    case kGetFileParameterExtension:
    case kGetNumElementSeparators:
    case kGetSeparatorElementIndex:
    case kGetParamGroup:
    case kGetParameterVisibility:
      break;
    default:
      *handled = false;
      return kFailValue;
  }
  const bool pointerResult = code == kGetParameterName || code == kGetPluginShortName ||
                             code == kGetParameterElementName || code == kGetFileParameterExtension;
  const CFFGLPlugin* p = prototypeLocked(d);
  if (!p) return pointerResult ? kNullPointer : kFailValue;

  switch (code) {
    case kGetNumParameters:
      return mixedFromUint(p->numParams());
    case kGetParameterName:
      return mixedFromPointer(p->paramName(arg));
    case kGetParameterDefault:
      if (!p->hasParam(arg)) return kFailValue;
      if (isTextType(p->paramType(arg))) return mixedFromPointer(p->paramDefaultText(arg));
      return floatResult(p->paramDefault(arg));
    case kGetParameterType:
      return mixedFromUint(p->paramType(arg));
    case kGetPluginCaps:
      switch (arg) {
        case kCapSetTime:
          return mixedFromUint(kTrue);
        case kCapMinimumInputFrames:
          return mixedFromUint(p->minInputs());
        case kCapMaximumInputFrames:
          return mixedFromUint(p->maxInputs());
        case kCapTopLeftTextureOrientation:
          return mixedFromUint(p->supportsTopLeftTextureOrientation() ? kTrue : kFalse);
        default:
          return mixedFromUint(kFalse);
      }
    case kGetNumParameterElements: {
      int n = p->numParamElements(arg);
      return n < 0 ? kFailValue : mixedFromUint(static_cast<uint32_t>(n));
    }
    case kGetParameterUsage:
      return p->hasParam(arg) ? mixedFromUint(kUsageStandard) : kFailValue;
    case kGetPluginShortName:
      return kNullPointer;
    case kGetParameterElementName: {
      auto* request = static_cast<const ParamIndexPairStruct*>(input.pointerValue);
      if (!request) return kNullPointer;
      return mixedFromPointer(p->paramElementName(request->parameterNumber, request->elementNumber));
    }
    case kGetParameterElementValue: {
      auto* request = static_cast<const ParamIndexPairStruct*>(input.pointerValue);
      float value = 0.0f;
      if (!request || !p->paramElementValue(request->parameterNumber, request->elementNumber, &value)) {
        return kFailValue;
      }
      return floatResult(value);
    }
    case kGetRange: {
      // Every parameter is reported with the range 0..1; display texts carry
      // the user-facing units.
      auto* request = static_cast<GetRangeStruct*>(input.pointerValue);
      if (!request || !p->hasParam(request->parameterNumber)) return kFailValue;
      request->range.min = 0.0f;
      request->range.max = 1.0f;
      return kSuccessValue;
    }
    case kGetNumFileParameterExtensions:
    case kGetNumElementSeparators:
      return mixedFromUint(0);
    case kGetFileParameterExtension:
      return kNullPointer;
    case kGetSeparatorElementIndex:
      return kFailValue;
    case kGetParamGroup: {
      auto* request = static_cast<const GetStringStruct*>(input.pointerValue);
      if (!request) return kFailValue;
      return copyToHostBuffer(request->stringBuffer, p->paramGroup(request->parameterNumber));
    }
    case kGetParameterVisibility:
      return p->hasParam(arg) ? mixedFromUint(kTrue) : kFailValue;
    default:
      return kFailValue;
  }
}

// Codes addressed to one instance (already checked to be live).
Mixed instanceCall(uint32_t code, Mixed input, CFFGLPlugin* instance) {
  const uint32_t arg = input.uintValue;
  switch (code) {
    case kGetParameterDisplay:
      return mixedFromPointer(instance->getParameterDisplay(arg));
    case kSetParameter: {
      auto* request = static_cast<const SetParameterStruct*>(input.pointerValue);
      if (!request) return kFailValue;
      const uint32_t index = request->parameterNumber;
      if (!instance->hasParam(index)) return kFailValue;
      if (isTextType(instance->paramType(index))) {
        return mixedFromUint(
            instance->setTextParameter(index, static_cast<const char*>(request->newParameterValue.pointerValue)));
      }
      return mixedFromUint(
          instance->setFloatParameter(index, floatFromBits(request->newParameterValue.uintValue)));
    }
    case kGetParameter:
      if (!instance->hasParam(arg)) return kFailValue;
      if (isTextType(instance->paramType(arg))) return mixedFromPointer(instance->getTextParameter(arg));
      return floatResult(instance->getFloatParameter(arg));
    case kGetInputStatus:
      return mixedFromUint(instance->getInputStatus(arg));
    case kProcessOpenGL: {
      auto* record = static_cast<const ProcessOpenGLStruct*>(input.pointerValue);
      if (!record) return kFailValue;
      if (!instance->connected && instance->connect() == kSuccess) instance->connected = true;
      return mixedFromUint(instance->processOpenGL(*record));
    }
    case kDeinstantiateGL:
      return deinstantiate(instance);
    case kSetTime: {
      auto* time = static_cast<const double*>(input.pointerValue);
      if (!time) return kFailValue;
      return mixedFromUint(instance->setTime(*time));
    }
    case kConnect: {
      uint32_t result = instance->connect();
      if (result == kSuccess) instance->connected = true;
      return mixedFromUint(result);
    }
    case kDisconnect: {
      uint32_t result = instance->disconnect();
      if (result == kSuccess) instance->connected = false;
      return mixedFromUint(result);
    }
    case kResize: {
      auto* viewport = static_cast<const ViewportStruct*>(input.pointerValue);
      if (!viewport) return kFailValue;
      return mixedFromUint(instance->resize(*viewport));
    }
    case kSetBeatInfo: {
      auto* beat = static_cast<const SetBeatInfoStruct*>(input.pointerValue);
      if (!beat) return kFailValue;
      instance->setBeatInfo(beat->bpm, beat->barPhase);
      return kSuccessValue;
    }
    case kSetHostInfo: {
      auto* host = static_cast<const SetHostInfoStruct*>(input.pointerValue);
      if (!host) return kFailValue;
      instance->setHostInfo(host->name, host->version);
      return kSuccessValue;
    }
    case kSetSampleRate:
      instance->setSampleRate(arg);
      return kSuccessValue;
    case kGetParameterVisibility:
      return instance->hasParam(arg) ? mixedFromUint(kTrue) : kFailValue;
    case kGetParameterEvents: {
      // Parameters never change on their own: there are no events to report.
      auto* events = static_cast<GetParamEventsStruct*>(input.pointerValue);
      if (!events) return kFailValue;
      events->numEvents = 0;
      return kSuccessValue;
    }
    case kGetParamDisplayName: {
      // Empty: hosts show the parameter's own name.
      auto* request = static_cast<const GetStringStruct*>(input.pointerValue);
      if (!request || !instance->hasParam(request->parameterNumber)) return kFailValue;
      return copyToHostBuffer(request->stringBuffer, "");
    }
    default:
      return kFailValue;  // includes code 37 (no buffer parameters) and 49 (no top-left support)
  }
}

bool isInstanceCode(uint32_t code) {
  switch (code) {
    case kGetParameterDisplay:
    case kSetParameter:
    case kGetParameter:
    case kGetInputStatus:
    case kProcessOpenGL:
    case kDeinstantiateGL:
    case kSetTime:
    case kConnect:
    case kDisconnect:
    case kResize:
    case kSetParameterElementValue:
    case kSetBeatInfo:
    case kSetHostInfo:
    case kSetSampleRate:
    case kGetParameterVisibility:
    case kGetParameterEvents:
    case kEnablePluginCap:
    case kGetParamDisplayName:
      return true;
    default:
      return false;
  }
}

bool returnsPointer(uint32_t code) {
  switch (code) {
    case kGetInfo:
    case kGetExtendedInfo:
    case kGetParameterName:
    case kGetParameterDisplay:
    case kGetPluginShortName:
    case kGetParameterElementName:
    case kGetFileParameterExtension:
      return true;
    default:
      return false;
  }
}

Mixed dispatch(uint32_t code, Mixed input, void* instanceId) {
  if (code == kInstantiateGL) return instantiate(static_cast<const ViewportStruct*>(input.pointerValue));
  // Visibility is asked of an instance or, during enumeration before any
  // instance exists, without one: then the prototype answers.
  if (code == kGetParameterVisibility && !instanceId) {
    bool handled = false;
    return globalCall(code, input, &handled);
  }
  if (isInstanceCode(code)) {
    if (!isLive(dispatcher(), instanceId)) return returnsPointer(code) ? kNullPointer : kFailValue;
    return instanceCall(code, input, static_cast<CFFGLPlugin*>(instanceId));
  }
  bool handled = false;
  Mixed result = globalCall(code, input, &handled);
  return handled ? result : kFailValue;  // retired (1, 3, 11, 12, 14) and unknown codes
}

}  // namespace

}  // namespace ffgl

extern "C" FFGL_EXPORT ffgl::Mixed FFGL_CALL plugMain(uint32_t functionCode, ffgl::Mixed inputValue,
                                                      void* instanceId) {
  try {
    return ffgl::dispatch(functionCode, inputValue, instanceId);
  } catch (...) {
    if (ffgl::returnsPointer(functionCode)) return ffgl::mixedFromPointer(nullptr);
    return ffgl::mixedFromUint(ffgl::kFail);
  }
}

extern "C" FFGL_EXPORT void FFGL_CALL SetLogCallback(ffgl::LogCallbackFn callback) {
  try {
    fx::setLogCallback(reinterpret_cast<fx::LogCallback>(callback));
  } catch (...) {
  }
}
