// The plugin's identity as the host reads it (codes 0 and 13) and its instance
// factory. One CFFGLPluginInfo object per library, defined at namespace scope
// by the plugin, registers itself during static initialisation, so the host
// can query the identity before any other call.
#pragma once
#include <cstdint>

#include "ffgl/abi.h"
#include "ffgl/plugin_base.h"

namespace ffgl {

// Makes a new instance and stores it in *instance; kSuccess or kFail. May
// throw (memory exhaustion); the dispatcher catches it.
using FactoryFn = uint32_t (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
 public:
  // id is copied as at most 4 characters and name as at most 16, both
  // NUL-padded; the texts description and about must be static.
  CFFGLPluginInfo(FactoryFn factory, const char* id, const char* name, uint32_t apiMajorVersion,
                  uint32_t apiMinorVersion, uint32_t pluginMajorVersion, uint32_t pluginMinorVersion,
                  uint32_t pluginType, const char* description, const char* about);
  ~CFFGLPluginInfo();
  CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
  CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

  const PluginInfoStruct* info() const { return &info_; }
  const PluginExtendedInfoStruct* extendedInfo() const { return &extendedInfo_; }
  FactoryFn factory() const { return factory_; }

 private:
  PluginInfoStruct info_;
  PluginExtendedInfoStruct extendedInfo_;
  FactoryFn factory_;
};

// The registered record, or null when the library registered none.
const CFFGLPluginInfo* registeredPluginInfo();

}  // namespace ffgl
