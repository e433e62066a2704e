// The parameter registry: what the host learns about each parameter (name,
// type, default, option elements, group). Filled by a plugin's constructor;
// the dispatcher answers the host's parameter queries from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ffgl {

class CFFGLPluginManager {
 public:
  CFFGLPluginManager() = default;
  virtual ~CFFGLPluginManager() = default;

  // --- declarations (constructor time) ---
  // Declares parameter index with a name, an FFGL type and a default value. A
  // type-kTypeStandard default is clamped to 0..1, as hosts expect of that
  // type; setParamDefault() overrides the stored default afterwards.
  void setParamInfo(uint32_t index, const char* name, uint32_t type, float defaultValue);
  // Declares a text or file parameter with its default text.
  void setTextParamInfo(uint32_t index, const char* name, uint32_t type, const char* defaultText);
  // Declares an option parameter with elementCount elements (all unnamed, value
  // 0, until setParamElementInfo names them).
  void setOptionParamInfo(uint32_t index, const char* name, uint32_t elementCount, float defaultValue);
  // Names option element `element` of parameter index and gives its value.
  void setParamElementInfo(uint32_t index, uint32_t element, const char* name, float value);
  void setParamGroup(uint32_t index, const char* group);
  void setParamDefault(uint32_t index, float defaultValue);
  void setMinInputs(uint32_t count) { minInputs_ = count; }
  void setMaxInputs(uint32_t count) { maxInputs_ = count; }

  // --- queries (any time, no GL) ---
  // Parameters are numbered 0..count-1.
  uint32_t numParams() const { return static_cast<uint32_t>(params_.size()); }
  bool hasParam(uint32_t index) const { return index < params_.size() && params_[index].declared; }
  // Null for an unknown index.
  const char* paramName(uint32_t index) const;
  // kFail for an unknown index.
  uint32_t paramType(uint32_t index) const;
  float paramDefault(uint32_t index) const;           // 0 for an unknown index
  const char* paramDefaultText(uint32_t index) const; // text/file parameters; null otherwise
  // Number of option elements; -1 when no parameter has that index.
  int numParamElements(uint32_t index) const;
  const char* paramElementName(uint32_t index, uint32_t element) const;  // null when unknown
  bool paramElementValue(uint32_t index, uint32_t element, float* value) const;
  const char* paramGroup(uint32_t index) const;  // "" when ungrouped, null when unknown
  uint32_t minInputs() const { return minInputs_; }
  uint32_t maxInputs() const { return maxInputs_; }

 private:
  struct Element {
    std::string name;
    float value = 0.0f;
  };
  struct Param {
    bool declared = false;
    std::string name;
    uint32_t type = 0;
    float defaultValue = 0.0f;
    std::string defaultText;
    std::vector<Element> elements;
    std::string group;
  };

  Param* slot(uint32_t index);
  const Param* find(uint32_t index) const { return hasParam(index) ? &params_[index] : nullptr; }

  std::vector<Param> params_;
  uint32_t minInputs_ = 0;
  uint32_t maxInputs_ = 0;
};

}  // namespace ffgl
