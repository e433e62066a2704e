// Construction and destruction of an FxPlugin. GL objects are never made or
// released here: no GL context is guaranteed outside the GL hooks.
#include "plugin/fx_plugin.h"

namespace fx {

FxPlugin::FxPlugin(const EffectDesc& desc) : ffgl::CFFGLPlugin(false), desc_(desc) {
  setMinInputs(1);
  setMaxInputs(1);
  buildParamTable();
  // Last: the effect exists only once every parameter is registered.
  if (desc_.create) effect_.reset(desc_.create(desc_));
}

FxPlugin::~FxPlugin() {
  // The effect goes first; the copy program's wrapper, the subject (which
  // stops its worker) and the parameter arrays follow in reverse declaration
  // order.
  effect_.reset();
}

std::uint32_t FxPlugin::setTextParameter(std::uint32_t, const char*) {
  return ffgl::kFail;  // no parameter of this plugin is a text
}

const char* FxPlugin::getTextParameter(std::uint32_t) { return ""; }

}  // namespace fx
