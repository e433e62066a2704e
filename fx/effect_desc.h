// The constant description of the effect a plugin build serves: identity
// strings, parameter rows, analysis flags and the effect factory.
#pragma once
#include <cstdint>

namespace fx {

class Effect;

// How a parameter is presented to the host.
enum class ParamKind : std::int32_t {
  Range = 0,   // plain 0..1 value with a display text
  Toggle = 1,  // on/off
  Event = 2,   // momentary trigger
  Option = 3,  // one of a list of named options; the value is the option index
};

// One parameter row.
struct ParamDef {
  const char* name;    // name shown by the host
  ParamKind kind;
  float defaultValue;  // for Option: index of the default option
  const char* group;   // host group, null or empty for none
  const char* options; // Option: names separated by '|'; otherwise null
  const char* display; // Range: "min|max|printf format" with one float conversion; may be null
};

// Effect flags.
constexpr std::uint32_t kEffectUsesSubject = 1u;  // the effect uses subject analysis
constexpr std::uint32_t kEffectUsesFace = 2u;     // the analysis also looks for the face (needs kEffectUsesSubject)
// Wide pictures in which the wide network finds nobody go again through the
// square network, letterboxed: it finds people seen whole in full scenes that
// the wide one misses, at about twice the analysis time on those frames only.
constexpr std::uint32_t kEffectFindsPeopleInWideScenes = 4u;
// Besides the whole-frame pass the picture is searched in tiles, a few each
// analysed frame, for people too small for it (needs kEffectUsesSubject).
constexpr std::uint32_t kEffectSearchesPeople = 8u;
// Each person found is keyed from a zoom crop of their own at the square
// network's resolution, composed into a frame mask twice the analysis size
// (needs kEffectUsesSubject).
constexpr std::uint32_t kEffectZoomsOnPeople = 16u;

struct EffectDesc {
  const char* id;           // 4-character FFGL plugin identifier
  const char* name;         // display name (at most 16 characters); log prefix and main program name
  const char* identifier;   // lower-case identifier of the effect
  const char* description;  // one-line description for the host
  std::uint32_t flags;      // kEffectUsesSubject, kEffectUsesFace, kEffectFindsPeopleInWideScenes, kEffect...People
  const ParamDef* params;   // the effect's own parameter rows
  std::int32_t paramCount;  // rows in params; also the number of uP values uploaded
  // Makes a new effect for this descriptor; the caller owns it.
  Effect* (*create)(const EffectDesc& desc);
};

// The descriptor a plugin library serves. Each plugin library has one source
// that binds it to its effect's descriptor in one line:
//   const fx::EffectDesc& fx::kPluginEffect = fx::kCctvEffect;
// Bound at constant initialisation, so the library's registration may read it
// during static initialisation.
extern const EffectDesc& kPluginEffect;

}  // namespace fx
