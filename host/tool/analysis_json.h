// fxhost analyze's JSON lines: one object per result taken over, with the
// result as the worker published it and the state after the take-over, under
// the field names of fx::SubjectResult and fx::SubjectState.
#pragma once
#include <cstdint>
#include <string>

#include "fx/subject_state.h"

namespace fx::host {

struct TakeOverRecord {
  long frame = 0;                   // frame on which the result was taken over
  std::uint64_t analysisFrame = 0;  // the handed-over frame it came from, from 0
  double time = 0.0;                // the clock time of that frame (s)
  int analysisWidth = 0;
  int analysisHeight = 0;
};

// One line without its newline: {"frame": F, "analysisFrame": K, "time": T,
// "analysis": [W, H], "result": {...}, "state": {...}}. Numbers carry nine
// significant digits; a value that is not finite is written as null.
std::string takeOverJson(const TakeOverRecord& record, const SubjectResult& result, const SubjectState& state);

}  // namespace fx::host
