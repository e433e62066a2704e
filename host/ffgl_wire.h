// The FFGL 2.1 interface as a host sees it on the wire: function codes, the
// value union and the records passed by pointer (64-bit layouts). The host
// keeps its own reading of the interface, independent of the plugin's, so a
// layout mistake on either side shows up as a failing host test instead of
// cancelling out.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FX_HOST_CALL __stdcall
#else
#define FX_HOST_CALL
#endif

namespace fx::host {

constexpr uint32_t kFfSuccess = 0;
constexpr uint32_t kFfFail = 0xFFFFFFFFu;

// Function codes a host sends through plugMain.
namespace op {
constexpr uint32_t kGetInfo = 0;
constexpr uint32_t kDeinitialise = 2;
constexpr uint32_t kGetNumParameters = 4;
constexpr uint32_t kGetParameterName = 5;
constexpr uint32_t kGetParameterDefault = 6;
constexpr uint32_t kGetParameterDisplay = 7;
constexpr uint32_t kSetParameter = 8;
constexpr uint32_t kGetParameter = 9;
constexpr uint32_t kGetPluginCaps = 10;
constexpr uint32_t kGetExtendedInfo = 13;
constexpr uint32_t kGetParameterType = 15;
constexpr uint32_t kGetInputStatus = 16;
constexpr uint32_t kProcessOpenGL = 17;
constexpr uint32_t kInstantiateGL = 18;
constexpr uint32_t kDeinstantiateGL = 19;
constexpr uint32_t kSetTime = 20;
constexpr uint32_t kConnect = 21;
constexpr uint32_t kDisconnect = 22;
constexpr uint32_t kResize = 23;
constexpr uint32_t kGetNumParameterElements = 31;
constexpr uint32_t kGetParameterUsage = 32;
constexpr uint32_t kGetPluginShortName = 33;
constexpr uint32_t kInitialiseV2 = 34;
constexpr uint32_t kGetParameterElementName = 35;
constexpr uint32_t kGetParameterElementValue = 36;
constexpr uint32_t kSetParameterElementValue = 37;
constexpr uint32_t kSetBeatInfo = 38;
constexpr uint32_t kSetHostInfo = 39;
constexpr uint32_t kSetSampleRate = 40;
constexpr uint32_t kGetRange = 41;
constexpr uint32_t kGetThumbnail = 42;
constexpr uint32_t kGetParamGroup = 50;
constexpr uint32_t kGetParamDisplayName = 51;
}  // namespace op

// Capability codes (input of kGetPluginCaps).
namespace cap {
constexpr uint32_t kSetTime = 5;
constexpr uint32_t kMinimumInputFrames = 10;
constexpr uint32_t kMaximumInputFrames = 11;
constexpr uint32_t kTopLeftTextureOrientation = 16;
}  // namespace cap

// Parameter type codes (answer of kGetParameterType).
namespace ptype {
constexpr uint32_t kBoolean = 0;
constexpr uint32_t kEvent = 1;
constexpr uint32_t kRed = 2;
constexpr uint32_t kGreen = 3;
constexpr uint32_t kBlue = 4;
constexpr uint32_t kXPos = 5;
constexpr uint32_t kYPos = 6;
constexpr uint32_t kStandard = 10;
constexpr uint32_t kOption = 11;
constexpr uint32_t kBuffer = 12;
constexpr uint32_t kInteger = 13;
constexpr uint32_t kFile = 14;
constexpr uint32_t kText = 100;
constexpr uint32_t kHue = 200;
constexpr uint32_t kSaturation = 201;
constexpr uint32_t kBrightness = 202;
constexpr uint32_t kAlpha = 203;
}  // namespace ptype

// The 8-byte value union: an integer in the low 32 bits or a full pointer.
union PlugValue {
  uint32_t u;
  void* p;
};

// Integer and pointer values with no garbage in the unused upper half.
inline PlugValue plugInt(uint32_t value) {
  PlugValue v;
  v.p = nullptr;
  v.u = value;
  return v;
}
inline PlugValue plugPtr(const void* pointer) {
  PlugValue v;
  v.p = const_cast<void*>(pointer);
  return v;
}

using PlugMainFn = PlugValue(FX_HOST_CALL*)(uint32_t code, PlugValue input, void* instance);
using LogCallbackFn = void(FX_HOST_CALL*)(const char* message);
using SetLogCallbackFn = void(FX_HOST_CALL*)(LogCallbackFn callback);

// Code 0.
struct PluginInfoRecord {
  uint32_t apiMajor;
  uint32_t apiMinor;
  char id[4];     // not NUL-terminated
  char name[16];  // NUL-padded, not terminated when 16 long
  uint32_t type;  // 0 effect, 1 source, 2 mixer
};

// Code 13.
struct ExtendedInfoRecord {
  uint32_t versionMajor;
  uint32_t versionMinor;
  const char* description;
  const char* about;
  uint32_t extendedDataSize;
  void* extendedData;
};

// Code 8: numeric values travel as float bits in value.u, texts in value.p.
struct SetParameterRecord {
  uint32_t index;
  PlugValue value;
};

// Code 38.
struct BeatInfoRecord {
  float bpm;
  float barPhase;
};

// Code 39.
struct HostInfoRecord {
  const char* name;
  const char* version;
};

// Codes 18 and 23.
struct ViewportRecord {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

// Code 41: the plugin fills min and max.
struct GetRangeRecord {
  uint32_t index;
  float min;
  float max;
};

// One input texture of code 17: the picture occupies (0,0)..(width/hardwareWidth,
// height/hardwareHeight) of the texture, origin bottom-left.
struct TextureRecord {
  uint32_t width;
  uint32_t height;
  uint32_t hardwareWidth;
  uint32_t hardwareHeight;
  uint32_t handle;
};

// Code 17.
struct ProcessRecord {
  uint32_t inputCount;
  TextureRecord** inputs;
  uint32_t hostFbo;
};

// Codes 35, 36, 44, 48.
struct ElementRequest {
  uint32_t index;
  uint32_t element;
};

// Code 37.
struct SetElementValueRecord {
  uint32_t index;
  uint32_t element;
  PlugValue value;
};

// Codes 50, 51: the plugin copies at most maxToWrite bytes and writes no NUL.
struct StringBufferRecord {
  char* address;
  uint32_t maxToWrite;
};
struct GetStringRecord {
  uint32_t index;
  StringBufferRecord buffer;
};

// Code 42.
struct ThumbnailRecord {
  uint32_t width;
  uint32_t height;
  void* pixels;
};

static_assert(sizeof(void*) == 8, "the host speaks the 64-bit interface");
static_assert(sizeof(PlugValue) == 8 && alignof(PlugValue) == 8);
static_assert(sizeof(PluginInfoRecord) == 32 && offsetof(PluginInfoRecord, id) == 8 &&
              offsetof(PluginInfoRecord, name) == 12 && offsetof(PluginInfoRecord, type) == 28);
static_assert(sizeof(ExtendedInfoRecord) == 40 && offsetof(ExtendedInfoRecord, description) == 8 &&
              offsetof(ExtendedInfoRecord, about) == 16 && offsetof(ExtendedInfoRecord, extendedDataSize) == 24 &&
              offsetof(ExtendedInfoRecord, extendedData) == 32);
static_assert(sizeof(SetParameterRecord) == 16 && offsetof(SetParameterRecord, value) == 8);
static_assert(sizeof(BeatInfoRecord) == 8);
static_assert(sizeof(HostInfoRecord) == 16);
static_assert(sizeof(ViewportRecord) == 16);
static_assert(sizeof(GetRangeRecord) == 12 && offsetof(GetRangeRecord, max) == 8);
static_assert(sizeof(TextureRecord) == 20 && offsetof(TextureRecord, handle) == 16);
static_assert(sizeof(ProcessRecord) == 24 && offsetof(ProcessRecord, inputs) == 8 &&
              offsetof(ProcessRecord, hostFbo) == 16);
static_assert(sizeof(ElementRequest) == 8);
static_assert(sizeof(SetElementValueRecord) == 16 && offsetof(SetElementValueRecord, value) == 8);
static_assert(sizeof(StringBufferRecord) == 16 && offsetof(StringBufferRecord, maxToWrite) == 8);
static_assert(sizeof(GetStringRecord) == 24 && offsetof(GetStringRecord, buffer) == 8);
static_assert(sizeof(ThumbnailRecord) == 16 && offsetof(ThumbnailRecord, pixels) == 8);

}  // namespace fx::host
