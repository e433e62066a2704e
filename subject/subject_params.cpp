/*
 * Turns the values of the two control rows into one frame's analysis settings, keeping the
 * struct's defaults where a row is absent.
 */
#include "subject/subject_params.h"

#include <cmath>

namespace fx {

const ParamDef kSubjectParams[kSubjectParamCount] = {
    {"Person", ParamKind::Option, 0.0f, "Person", "Auto|AI Person|Input Alpha|Whole Frame", nullptr},
    {"Edge Soft", ParamKind::Range, kDefaultEdgeSoftness, "Person", nullptr, "0|100|%.0f %%"},
};

// No range check: 7 yields a mode outside the four named ones.
PersonMode personMode(float value) { return static_cast<PersonMode>(std::lround(value)); }

SubjectSettings subjectSettings(const float* values, std::int32_t personIndex, std::int32_t edgeSoftIndex,
                                bool wantFace, double clock) {
  // squareWhenWideFindsNobody and people are not set here and keep their defaults.
  SubjectSettings settings;
  if (personIndex >= 0) settings.mode = personMode(values[personIndex]);
  if (edgeSoftIndex >= 0) settings.edgeSoftness = values[edgeSoftIndex];
  settings.wantFace = wantFace;
  settings.clock = clock;
  return settings;
}

}  // namespace fx
