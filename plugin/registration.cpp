// Registers this build's identity with the FFGL layer during static
// initialisation, from the effect descriptor, so the host can read it before
// any other call.
#include "ffgl/plugin_info.h"
#include "fx/effect_desc.h"
#include "plugin/fx_plugin.h"

namespace fx {

std::uint32_t createPluginInstance(ffgl::CFFGLPlugin** instance) {
  if (!instance) return ffgl::kFail;
  *instance = new FxPlugin(kPluginEffect);
  return ffgl::kSuccess;
}

namespace {

constexpr std::uint32_t kApiMajor = 2;
constexpr std::uint32_t kApiMinor = 1;
constexpr std::uint32_t kPluginMajor = 1;
constexpr std::uint32_t kPluginMinor = 0;
constexpr const char* kAbout = "Zelvo FX team";

// kPluginEffect is a constant of addresses and literals, so it is initialised
// before any dynamic initialiser, including this one.
const ffgl::CFFGLPluginInfo kRegistration(&createPluginInstance, kPluginEffect.id, kPluginEffect.name, kApiMajor,
                                          kApiMinor, kPluginMajor, kPluginMinor, ffgl::kEffect,
                                          kPluginEffect.description, kAbout);

}  // namespace

}  // namespace fx

// Referenced by the link options of fx_plugin_core so the linker keeps this
// object (and the registration above) when pulling from the static library.
extern "C" {
extern const int fxPluginRegistrationAnchor;
const int fxPluginRegistrationAnchor = 1;
}
