// The names fxhost's --mode takes for the "Person" choices, in one table that
// both the option check and the analyze command read.
#pragma once
#include <string>

#include "subject/subject_params.h"

namespace fx::host {

struct PersonModeName {
  const char* name;
  PersonMode mode;
};

inline constexpr PersonModeName kPersonModeNames[] = {
    {"auto", PersonMode::Auto},
    {"ai", PersonMode::AiPerson},
    {"alpha", PersonMode::InputAlpha},
    {"whole", PersonMode::WholeFrame},
};

// The mode of a --mode name; false for a name not in the table (mode, which
// may be null, is then left alone).
inline bool personModeFromName(const std::string& name, PersonMode* mode) {
  for (const PersonModeName& entry : kPersonModeNames) {
    if (name != entry.name) continue;
    if (mode) *mode = entry.mode;
    return true;
  }
  return false;
}

}  // namespace fx::host
