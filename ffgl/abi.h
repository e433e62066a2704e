// The FFGL 2.1 binary interface as the plugin presents it: function codes,
// result values, the value union and the records hosts pass by pointer.
// Layouts are the 64-bit ones (Windows x64, Linux x86_64, macOS); the
// static_asserts pin every size and offset hosts rely on.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FFGL_EXPORT __declspec(dllexport)
#define FFGL_CALL __stdcall
#else
#define FFGL_EXPORT __attribute__((visibility("default")))
#define FFGL_CALL
#endif

namespace ffgl {

// Results of integer-valued calls. kFail is also a NaN bit pattern, so a
// float result can never be mistaken for it.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

// The value union of plugMain. Integer values live in the low 32 bits only;
// the high half of an integer input is unspecified and never read.
union Mixed {
  uint32_t uintValue;
  void* pointerValue;
};

inline Mixed mixedFromUint(uint32_t value) {
  Mixed m;
  m.pointerValue = nullptr;  // zero the high half of integer results
  m.uintValue = value;
  return m;
}

inline Mixed mixedFromPointer(const void* pointer) {
  Mixed m;
  m.pointerValue = const_cast<void*>(pointer);
  return m;
}

// Function codes of plugMain.
enum Code : uint32_t {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumParameterElements = 31,
  kGetParameterUsage = 32,
  kGetPluginShortName = 33,
  kInitialiseV2 = 34,
  kGetParameterElementName = 35,
  kGetParameterElementValue = 36,
  kSetParameterElementValue = 37,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetNumFileParameterExtensions = 43,
  kGetFileParameterExtension = 44,
  kGetParameterVisibility = 45,
  kGetParameterEvents = 46,
  kGetNumElementSeparators = 47,
  kGetSeparatorElementIndex = 48,
  kEnablePluginCap = 49,
  kGetParamGroup = 50,
  kGetParamDisplayName = 51,
};

// Plugin types (plugin info).
enum PluginType : uint32_t { kEffect = 0, kSource = 1, kMixer = 2 };

// Capability codes (input of kGetPluginCaps).
enum Capability : uint32_t {
  kCapSetTime = 5,
  kCapMinimumInputFrames = 10,
  kCapMaximumInputFrames = 11,
  kCapTopLeftTextureOrientation = 16,
};

// Parameter types. Everything but kTypeText and kTypeFile travels as float bits.
enum ParamType : uint32_t {
  kTypeBoolean = 0,
  kTypeEvent = 1,
  kTypeRed = 2,
  kTypeGreen = 3,
  kTypeBlue = 4,
  kTypeXPos = 5,
  kTypeYPos = 6,
  kTypeStandard = 10,
  kTypeOption = 11,
  kTypeBuffer = 12,
  kTypeInteger = 13,
  kTypeFile = 14,
  kTypeText = 100,
  kTypeHue = 200,
  kTypeSaturation = 201,
  kTypeBrightness = 202,
  kTypeAlpha = 203,
};

inline bool isTextType(uint32_t type) { return type == kTypeText || type == kTypeFile; }

constexpr uint32_t kInputInUse = 1;
constexpr uint32_t kUsageStandard = 0;

// Code 0: fixed-width identity. id and name need no terminator when full.
struct PluginInfoStruct {
  uint32_t apiMajorVersion;
  uint32_t apiMinorVersion;
  char pluginUniqueId[4];
  char pluginName[16];
  uint32_t pluginType;
};

// Code 13.
struct PluginExtendedInfoStruct {
  uint32_t pluginMajorVersion;
  uint32_t pluginMinorVersion;
  const char* description;
  const char* about;
  uint32_t freeFrameExtendedDataSize;
  void* freeFrameExtendedDataBlock;
};

// Code 8: float bits in the low half of value, or a host-owned text pointer.
struct SetParameterStruct {
  uint32_t parameterNumber;
  Mixed newParameterValue;
};

// Code 38.
struct SetBeatInfoStruct {
  float bpm;
  float barPhase;
};

// Code 39: host-owned texts, copied during the call.
struct SetHostInfoStruct {
  const char* name;
  const char* version;
};

// Codes 18 and 23.
struct ViewportStruct {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

// Code 41.
struct RangeStruct {
  float min;
  float max;
};
struct GetRangeStruct {
  uint32_t parameterNumber;
  RangeStruct range;
};

// Code 17. Content occupies (0,0)..(width/hardwareWidth, height/hardwareHeight).
struct TextureStruct {
  uint32_t width;
  uint32_t height;
  uint32_t hardwareWidth;
  uint32_t hardwareHeight;
  uint32_t handle;
};
struct ProcessOpenGLStruct {
  uint32_t numInputTextures;
  TextureStruct** inputTextures;
  uint32_t hostFbo;
};

// Codes 50 and 51: the plugin copies at most maxToWrite bytes and no NUL.
struct StringBufferStruct {
  char* address;
  uint32_t maxToWrite;
};
struct GetStringStruct {
  uint32_t parameterNumber;
  StringBufferStruct stringBuffer;
};

// Codes 35, 36, 44, 48: parameter number plus a second index.
struct ParamIndexPairStruct {
  uint32_t parameterNumber;
  uint32_t elementNumber;
};

// Code 37.
struct SetParameterElementValueStruct {
  uint32_t parameterNumber;
  uint32_t elementNumber;
  Mixed newParameterValue;
};

// Code 42.
struct GetThumbnailStruct {
  uint32_t width;
  uint32_t height;
  void* rgbaPixelBuffer;
};

// Code 46.
struct ParamEventStruct {
  uint32_t parameterNumber;
  uint64_t eventFlags;
};
struct GetParamEventsStruct {
  uint32_t numEvents;
  ParamEventStruct* events;
};

// The host's log function (SetLogCallback).
using LogCallbackFn = void(FFGL_CALL*)(const char* message);

static_assert(sizeof(void*) == 8, "the FFGL 2 interface is 64-bit only");
static_assert(sizeof(Mixed) == 8 && alignof(Mixed) == 8, "Mixed");
static_assert(sizeof(PluginInfoStruct) == 32 && offsetof(PluginInfoStruct, pluginUniqueId) == 8 &&
                  offsetof(PluginInfoStruct, pluginName) == 12 && offsetof(PluginInfoStruct, pluginType) == 28,
              "PluginInfoStruct");
static_assert(sizeof(PluginExtendedInfoStruct) == 40 && offsetof(PluginExtendedInfoStruct, description) == 8 &&
                  offsetof(PluginExtendedInfoStruct, about) == 16 &&
                  offsetof(PluginExtendedInfoStruct, freeFrameExtendedDataSize) == 24 &&
                  offsetof(PluginExtendedInfoStruct, freeFrameExtendedDataBlock) == 32,
              "PluginExtendedInfoStruct");
static_assert(sizeof(SetParameterStruct) == 16 && offsetof(SetParameterStruct, newParameterValue) == 8,
              "SetParameterStruct");
static_assert(sizeof(SetBeatInfoStruct) == 8 && offsetof(SetBeatInfoStruct, barPhase) == 4, "SetBeatInfoStruct");
static_assert(sizeof(SetHostInfoStruct) == 16 && offsetof(SetHostInfoStruct, version) == 8, "SetHostInfoStruct");
static_assert(sizeof(ViewportStruct) == 16 && offsetof(ViewportStruct, height) == 12, "ViewportStruct");
static_assert(sizeof(GetRangeStruct) == 12 && offsetof(GetRangeStruct, range) == 4, "GetRangeStruct");
static_assert(sizeof(TextureStruct) == 20 && offsetof(TextureStruct, handle) == 16, "TextureStruct");
static_assert(sizeof(ProcessOpenGLStruct) == 24 && offsetof(ProcessOpenGLStruct, inputTextures) == 8 &&
                  offsetof(ProcessOpenGLStruct, hostFbo) == 16,
              "ProcessOpenGLStruct");
static_assert(sizeof(StringBufferStruct) == 16 && offsetof(StringBufferStruct, maxToWrite) == 8,
              "StringBufferStruct");
static_assert(sizeof(GetStringStruct) == 24 && offsetof(GetStringStruct, stringBuffer) == 8, "GetStringStruct");
static_assert(sizeof(ParamIndexPairStruct) == 8, "ParamIndexPairStruct");
static_assert(sizeof(SetParameterElementValueStruct) == 16 &&
                  offsetof(SetParameterElementValueStruct, newParameterValue) == 8,
              "SetParameterElementValueStruct");
static_assert(sizeof(GetThumbnailStruct) == 16 && offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8,
              "GetThumbnailStruct");
static_assert(sizeof(ParamEventStruct) == 16 && offsetof(ParamEventStruct, eventFlags) == 8, "ParamEventStruct");
static_assert(sizeof(GetParamEventsStruct) == 16 && offsetof(GetParamEventsStruct, events) == 8,
              "GetParamEventsStruct");

}  // namespace ffgl

// The library's only two exports.
extern "C" {
FFGL_EXPORT ffgl::Mixed FFGL_CALL plugMain(uint32_t functionCode, ffgl::Mixed inputValue, void* instanceId);
FFGL_EXPORT void FFGL_CALL SetLogCallback(ffgl::LogCallbackFn callback);
}
