/*
 * Fills the plugin's identity records once, then publishes the finished object through one atomic
 * pointer that registeredPluginInfo() reads. The store comes last, with release order, and the
 * reader acquires, so whoever sees the pointer also sees complete records. If a second object is
 * constructed, it replaces the first.
 */
#include "ffgl/plugin_info.h"

#include <atomic>
#include <cstring>

namespace ffgl {

namespace {

// Constant-initialised, so it is valid before any dynamic initialiser runs.
std::atomic<const CFFGLPluginInfo*> gRegistered{nullptr};

// Adds no terminator when src fills the field, so readers must go by the size; a null src leaves
// all zeros.
void copyPadded(char* dst, std::size_t size, const char* src) {
  std::memset(dst, 0, size);
  if (!src) return;
  for (std::size_t i = 0; i < size && src[i]; ++i) dst[i] = src[i];
}

}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FactoryFn factory, const char* id, const char* name, uint32_t apiMajorVersion,
                                 uint32_t apiMinorVersion, uint32_t pluginMajorVersion,
                                 uint32_t pluginMinorVersion, uint32_t pluginType, const char* description,
                                 const char* about)
    : factory_(factory) {
  info_.apiMajorVersion = apiMajorVersion;
  info_.apiMinorVersion = apiMinorVersion;
  copyPadded(info_.pluginUniqueId, sizeof info_.pluginUniqueId, id);
  copyPadded(info_.pluginName, sizeof info_.pluginName, name);
  info_.pluginType = pluginType;
  extendedInfo_.pluginMajorVersion = pluginMajorVersion;
  extendedInfo_.pluginMinorVersion = pluginMinorVersion;
  extendedInfo_.description = description ? description : "";
  extendedInfo_.about = about ? about : "";
  extendedInfo_.freeFrameExtendedDataSize = 0;
  extendedInfo_.freeFrameExtendedDataBlock = nullptr;
  gRegistered.store(this, std::memory_order_release);
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
  const CFFGLPluginInfo* self = this;
  // Clears the pointer only while it still names this object, so a later registration survives. A
  // failed exchange overwrites its first argument, hence the local copy.
  gRegistered.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

const CFFGLPluginInfo* registeredPluginInfo() { return gRegistered.load(std::memory_order_acquire); }

}  // namespace ffgl
