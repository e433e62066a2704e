/*
 * Keeps parameter descriptions in a vector indexed by parameter number. Declarations go through
 * slot(), which creates entries as needed; the element, group and default setters and the queries
 * accept declared indices only, so a parameter must be declared before it is refined. Returned
 * texts point into the stored strings and can dangle once a later declaration changes or moves
 * them.
 */
#include "ffgl/registry.h"

#include <algorithm>

#include "ffgl/abi.h"

namespace ffgl {

namespace {
// Registry indices are small and contiguous; anything beyond this is a bug in
// a descriptor, not a reason to allocate gigabytes.
constexpr uint32_t kMaxParams = 4096;
}  // namespace

CFFGLPluginManager::Param* CFFGLPluginManager::slot(uint32_t index) {
  if (index >= kMaxParams) return nullptr;
  // Declaring index 5 first makes six entries: 0 to 4 count in numParams() but stay undeclared.
  // Growth may move the entries, so no Param pointer may be kept across another slot() call.
  if (index >= params_.size()) params_.resize(index + 1);
  return &params_[index];
}

void CFFGLPluginManager::setParamInfo(uint32_t index, const char* name, uint32_t type, float defaultValue) {
  Param* p = slot(index);
  if (!p) return;
  p->declared = true;
  p->name = name ? name : "";
  p->type = type;
  // A standard default of 1.5 is stored as 1; other types keep the value given.
  p->defaultValue = type == kTypeStandard ? std::clamp(defaultValue, 0.0f, 1.0f) : defaultValue;
  // Redeclaring an index drops its old text and elements but keeps its group.
  p->defaultText.clear();
  p->elements.clear();
}

void CFFGLPluginManager::setTextParamInfo(uint32_t index, const char* name, uint32_t type,
                                          const char* defaultText) {
  setParamInfo(index, name, type, 0.0f);
  // Has to follow setParamInfo(), which clears the text. slot() gives null here for an index past
  // the limit.
  if (Param* p = slot(index)) p->defaultText = defaultText ? defaultText : "";
}

void CFFGLPluginManager::setOptionParamInfo(uint32_t index, const char* name, uint32_t elementCount,
                                            float defaultValue) {
  setParamInfo(index, name, kTypeOption, defaultValue);
  // Elements added before setParamInfo() would be cleared. The cap bounds the allocation, so a
  // count of 5000 gives 4096.
  if (Param* p = slot(index)) p->elements.resize(std::min(elementCount, kMaxParams));
}

void CFFGLPluginManager::setParamElementInfo(uint32_t index, uint32_t element, const char* name, float value) {
  if (!hasParam(index)) return;
  Param& p = params_[index];
  if (element >= p.elements.size()) return;
  p.elements[element].name = name ? name : "";
  p.elements[element].value = value;
}

void CFFGLPluginManager::setParamGroup(uint32_t index, const char* group) {
  if (hasParam(index)) params_[index].group = group ? group : "";
}

void CFFGLPluginManager::setParamDefault(uint32_t index, float defaultValue) {
  // Not clamped, so even a standard parameter can hold 2.5 from here.
  if (hasParam(index)) params_[index].defaultValue = defaultValue;
}

const char* CFFGLPluginManager::paramName(uint32_t index) const {
  const Param* p = find(index);
  return p ? p->name.c_str() : nullptr;
}

uint32_t CFFGLPluginManager::paramType(uint32_t index) const {
  const Param* p = find(index);
  return p ? p->type : kFail;
}

float CFFGLPluginManager::paramDefault(uint32_t index) const {
  const Param* p = find(index);
  return p ? p->defaultValue : 0.0f;
}

const char* CFFGLPluginManager::paramDefaultText(uint32_t index) const {
  const Param* p = find(index);
  // A text parameter without a default gives "", a numeric one null.
  return p && isTextType(p->type) ? p->defaultText.c_str() : nullptr;
}

int CFFGLPluginManager::numParamElements(uint32_t index) const {
  const Param* p = find(index);
  return p ? static_cast<int>(p->elements.size()) : -1;
}

const char* CFFGLPluginManager::paramElementName(uint32_t index, uint32_t element) const {
  const Param* p = find(index);
  if (!p || element >= p->elements.size()) return nullptr;
  return p->elements[element].name.c_str();
}

bool CFFGLPluginManager::paramElementValue(uint32_t index, uint32_t element, float* value) const {
  const Param* p = find(index);
  // On failure *value is left untouched.
  if (!p || element >= p->elements.size()) return false;
  *value = p->elements[element].value;
  return true;
}

const char* CFFGLPluginManager::paramGroup(uint32_t index) const {
  const Param* p = find(index);
  return p ? p->group.c_str() : nullptr;
}

}  // namespace ffgl
