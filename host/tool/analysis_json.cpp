/*
 * Turns one analysis result and the state that followed it into a single line of JSON. Both go
 * through the same field writer, so their shared fields have the same names and order, and the
 * state then gains two of its own. Floating-point values pass through one rounding step that also
 * replaces non-finite ones.
 */
#include "host/tool/analysis_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace fx::host {

namespace {

// Fields keep the order of the records they come from.
using Json = nlohmann::ordered_json;

// Nine significant digits (all a float holds); not finite: null.
Json number(double value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  // 0.1f widened to double would print as 0.10000000149011612; rounding to text and parsing it
  // back gives 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", value);
  return std::strtod(text, nullptr);
}

Json numbers(const float* values, int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(number(values[i]));
  return list;
}

// The fields of SubjectResult.
Json resultFields(const SubjectResult& r) {
  Json fields = Json::object();
  fields["hasPerson"] = r.hasPerson;
  fields["box"] = numbers(r.box, 4);
  fields["head"] = numbers(r.head, 3);
  fields["hasFace"] = r.hasFace;
  fields["face"] = numbers(r.face, 4);
  fields["faceScore"] = number(r.faceScore);
  fields["coverage"] = number(r.coverage);
  fields["maskMotion"] = number(r.maskMotion);
  fields["inputHasAlpha"] = r.inputHasAlpha;
  fields["personLum"] = numbers(r.personLum, 3);
  fields["frameLum"] = numbers(r.frameLum, 3);
  return fields;
}

}  // namespace

std::string takeOverJson(const TakeOverRecord& record, const SubjectResult& result, const SubjectState& state) {
  Json line = Json::object();
  line["frame"] = record.frame;
  line["analysisFrame"] = record.analysisFrame;
  line["time"] = number(record.time);
  line["analysis"] = {record.analysisWidth, record.analysisHeight};
  line["result"] = resultFields(result);
  Json stateFields = resultFields(state);
  stateFields["valid"] = state.valid;
  stateFields["time"] = number(state.time);
  line["state"] = std::move(stateFields);
  // Without an indent argument dump() puts no line breaks between fields, which keeps one record
  // to a line.
  return line.dump();
}

}  // namespace fx::host
