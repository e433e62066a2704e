// Keeps the plugin's code mapped while an analysis worker may run it. A host
// may unload a plugin library as soon as its last instance is gone; a worker
// that is still finishing a frame (it is joined, but a host can also unload
// from another thread or without destroying instances) would then execute
// unmapped code. Pinning makes the library stay until the process ends.
#include "subject/module_pin.h"

#include <atomic>

#include "base/log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace fx {

namespace {

std::atomic<bool> gPinned{false};

bool pinOwnModule() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&pinModule), &module) != 0;
#else
  // The shared object that holds this function, opened once more without
  // loading anything and marked never to be unloaded. The handle is kept
  // open on purpose. Linked into a program instead (tools, tests), the code
  // cannot be unloaded and there is nothing to pin.
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&pinModule), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return false;
  }
  if (map && map->l_name && map->l_name[0] == '\0') return true;
  return info.dli_fname && dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#endif
}

}  // namespace

void pinModule() {
  if (gPinned.exchange(true)) return;
  if (!pinOwnModule()) log("cannot pin the plugin module; it must stay loaded while analysis runs");
}

}  // namespace fx
