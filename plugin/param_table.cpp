// The parameter table: the effect's rows plus the framework's rows, registered
// with the host, one float value per row, clamped on set, and the display text
// the host shows beside each control.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ffgl/abi.h"
#include "plugin/fx_plugin.h"
#include "subject/subject_params.h"

namespace fx {

namespace {

const ParamDef kMixRow = {"Mix", ParamKind::Range, 1.0f, "Mix", nullptr, "0|100|%.0f %%"};

constexpr const char* kDefaultDisplayFormat = "%.2f";
constexpr std::size_t kMaxDisplayFormat = 47;

// Splits an option list at every '|'; names are kept as written, empty ones
// included, and no list at all gives one empty name.
std::vector<std::string> splitOptions(const char* options) {
  std::vector<std::string> names(1);
  if (!options) return names;
  for (const char* c = options; *c; ++c) {
    if (*c == '|') {
      names.emplace_back();
    } else {
      names.back() += *c;
    }
  }
  return names;
}

// True when format prints exactly one floating-point value: one conversion of
// kind f, F, e, E, g, G, a or A (flags, width and precision allowed, no '*',
// no length modifier), any number of "%%". Anything else could read arguments
// that are not there.
bool isSingleFloatFormat(const char* format) {
  int conversions = 0;
  for (const char* c = format; *c; ++c) {
    if (*c != '%') continue;
    ++c;
    if (*c == '%') continue;
    while (*c && std::strchr("-+ #0", *c)) ++c;
    while (*c >= '0' && *c <= '9') ++c;
    if (*c == '.') {
      ++c;
      while (*c >= '0' && *c <= '9') ++c;
    }
    if (!*c || !std::strchr("fFeEgGaA", *c)) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

void FxPlugin::buildParamTable() {
  rows_.assign(desc_.params, desc_.params + (desc_.params && desc_.paramCount > 0 ? desc_.paramCount : 0));
  mixIndex_ = static_cast<std::int32_t>(rows_.size());
  rows_.push_back(kMixRow);
  if (usesSubject()) {
    // The analysis's own controls: "Person", then "Edge Soft".
    personIndex_ = static_cast<std::int32_t>(rows_.size());
    edgeSoftIndex_ = personIndex_ + 1;
    rows_.insert(rows_.end(), kSubjectParams, kSubjectParams + kSubjectParamCount);
  }
  // Made once and never resized: frames hold a pointer into it.
  values_.assign(rows_.size(), 0.0f);
  textValues_.assign(rows_.size(), std::string());

  for (std::uint32_t i = 0; i < rows_.size(); ++i) {
    const ParamDef& row = rows_[i];
    values_[i] = row.defaultValue;
    switch (row.kind) {
      case ParamKind::Range:
        setParamInfo(i, row.name, ffgl::kTypeStandard, row.defaultValue);
        setParamDefault(i, row.defaultValue);  // the registry clamped it to 0..1
        break;
      case ParamKind::Toggle:
        setParamInfo(i, row.name, ffgl::kTypeBoolean, row.defaultValue > 0.5f ? 1.0f : 0.0f);
        break;
      case ParamKind::Event:
        setParamInfo(i, row.name, ffgl::kTypeEvent, 0.0f);
        break;
      case ParamKind::Option: {
        const std::vector<std::string> names = splitOptions(row.options);
        setOptionParamInfo(i, row.name, static_cast<std::uint32_t>(names.size()), row.defaultValue);
        for (std::uint32_t j = 0; j < names.size(); ++j) {
          setParamElementInfo(i, j, names[j].c_str(), static_cast<float>(j));
        }
        break;
      }
      default:
        continue;  // unknown kinds are not shown to the host
    }
    if (row.group && row.group[0]) setParamGroup(i, row.group);
  }
}

std::uint32_t FxPlugin::setFloatParameter(std::uint32_t index, float value) {
  if (index >= values_.size()) return ffgl::kFail;
  if (!std::isfinite(value)) return ffgl::kFail;
  float high = 1.0f;
  if (rows_[index].kind == ParamKind::Option) {
    const int n = numParamElements(index);
    high = static_cast<float>(n - 1 > 0 ? n - 1 : 0);
  }
  values_[index] = value < 0.0f ? 0.0f : (value > high ? high : value);
  return ffgl::kSuccess;
}

float FxPlugin::getFloatParameter(std::uint32_t index) {
  return index < values_.size() ? values_[index] : 0.0f;
}

const char* FxPlugin::getParameterDisplay(std::uint32_t index) {
  display_[0] = '\0';
  if (index >= rows_.size() || index >= values_.size()) return display_;
  const ParamDef& row = rows_[index];
  const float value = values_[index];
  if (row.kind != ParamKind::Range || !row.display) {
    std::snprintf(display_, sizeof display_, kDefaultDisplayFormat, value);
    return display_;
  }

  float lo = 0.0f;
  float hi = 1.0f;
  char format[kMaxDisplayFormat + 1];
  std::strcpy(format, kDefaultDisplayFormat);
  float a = 0.0f;
  float b = 0.0f;
  const int read = std::sscanf(row.display, "%f|%f|", &a, &b);
  if (read >= 1) lo = a;
  if (read == 2) {
    hi = b;
    const char* bar1 = std::strchr(row.display, '|');
    const char* bar2 = bar1 ? std::strchr(bar1 + 1, '|') : nullptr;
    if (bar2) {
      std::strncpy(format, bar2 + 1, kMaxDisplayFormat);
      format[kMaxDisplayFormat] = '\0';
    }
  }
  // The format comes from a descriptor row; one that would not print exactly
  // one float falls back to the plain number instead of reading bad arguments.
  if (!isSingleFloatFormat(format)) std::strcpy(format, kDefaultDisplayFormat);
  const float shown = lo + (hi - lo) * value;
  std::snprintf(display_, sizeof display_, format, static_cast<double>(shown));
  return display_;
}

}  // namespace fx
