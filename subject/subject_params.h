// The analysis's controls: the "Person" and "Edge Soft" rows that an effect
// using the person analysis gets after "Mix", and the settings one frame's
// analysis runs with, made from their values.
#pragma once
#include <cstdint>

#include "fx/effect_desc.h"
#include "subject/search_schedule.h"

namespace fx {

// The "Person" parameter, rounded: where the mask comes from. Values outside
// these four behave as AiPerson.
enum class PersonMode : std::int32_t {
  Auto = 0,        // input alpha when the picture has alpha, else the network mask
  AiPerson = 1,    // the network mask
  InputAlpha = 2,  // the input's alpha
  WholeFrame = 3,  // no mask: white everywhere
};

// "Person" then "Edge Soft", both in the host group "Person".
constexpr int kSubjectParamCount = 2;
extern const ParamDef kSubjectParams[kSubjectParamCount];

// Defaults used when an effect has no such rows.
constexpr float kDefaultEdgeSoftness = 0.25f;

// The "Person" value rounded to the nearest whole number, halves away from
// zero.
PersonMode personMode(float value);

// What one frame's analysis runs with.
struct SubjectSettings {
  PersonMode mode = PersonMode::Auto;
  float edgeSoftness = kDefaultEdgeSoftness;  // "Edge Soft", 0..1
  bool wantFace = false;                      // the effect asks for the face as well
  double clock = 0.0;  // the plugin's clock reading (s); unlike the frame's time it never restarts
  // Wide pictures the wide network finds nobody in are analysed again by the
  // square network, letterboxed (kEffectFindsPeopleInWideScenes).
  bool squareWhenWideFindsNobody = false;
  // People anywhere in the frame, each keyed from a crop of their own
  // (kEffectSearchesPeople, kEffectZoomsOnPeople); off: the single
  // whole-frame pass.
  PeopleSearch people;
};

// Settings from an instance's parameter values. personIndex and
// edgeSoftIndex are the rows' positions in values, -1 when absent.
SubjectSettings subjectSettings(const float* values, std::int32_t personIndex, std::int32_t edgeSoftIndex,
                                bool wantFace, double clock);

}  // namespace fx
