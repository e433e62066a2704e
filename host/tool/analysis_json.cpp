#include "host/tool/analysis_json.h"

#include <cmath>
#include <cstdio>

namespace fx::host {

namespace {

void appendNumber(std::string* out, double value) {
  if (!std::isfinite(value)) {
    *out += "null";
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  *out += text;
}

void appendBool(std::string* out, bool value) { *out += value ? "true" : "false"; }

void appendArray(std::string* out, const float* values, int count) {
  *out += '[';
  for (int i = 0; i < count; ++i) {
    if (i > 0) *out += ", ";
    appendNumber(out, values[i]);
  }
  *out += ']';
}

// The fields of SubjectResult, without the enclosing braces.
void appendResultFields(std::string* out, const SubjectResult& r) {
  *out += "\"hasPerson\": ";
  appendBool(out, r.hasPerson);
  *out += ", \"box\": ";
  appendArray(out, r.box, 4);
  *out += ", \"head\": ";
  appendArray(out, r.head, 3);
  *out += ", \"hasFace\": ";
  appendBool(out, r.hasFace);
  *out += ", \"face\": ";
  appendArray(out, r.face, 4);
  *out += ", \"faceScore\": ";
  appendNumber(out, r.faceScore);
  *out += ", \"coverage\": ";
  appendNumber(out, r.coverage);
  *out += ", \"maskMotion\": ";
  appendNumber(out, r.maskMotion);
  *out += ", \"inputHasAlpha\": ";
  appendBool(out, r.inputHasAlpha);
  *out += ", \"personLum\": ";
  appendArray(out, r.personLum, 3);
  *out += ", \"frameLum\": ";
  appendArray(out, r.frameLum, 3);
}

}  // namespace

std::string takeOverJson(const TakeOverRecord& record, const SubjectResult& result, const SubjectState& state) {
  std::string out;
  out.reserve(1024);
  out += "{\"frame\": " + std::to_string(record.frame);
  out += ", \"analysisFrame\": " + std::to_string(record.analysisFrame);
  out += ", \"time\": ";
  appendNumber(&out, record.time);
  out += ", \"analysis\": [" + std::to_string(record.analysisWidth) + ", " + std::to_string(record.analysisHeight) + "]";
  out += ", \"result\": {";
  appendResultFields(&out, result);
  out += "}, \"state\": {";
  appendResultFields(&out, state);
  out += ", \"valid\": ";
  appendBool(&out, state.valid);
  out += ", \"time\": ";
  appendNumber(&out, state.time);
  out += "}}";
  return out;
}

}  // namespace fx::host
