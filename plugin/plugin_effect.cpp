// The effect descriptor of the shipped plugin: "Zelvo FX CCTV".
#include "effects/cctv/cctv_params.h"
#include "fx/effect_desc.h"

namespace fx {

namespace {
// The CCTV effect class is not part of this build yet; a null effect makes GL
// initialisation succeed and every processing call fail.
Effect* createEffect() { return nullptr; }
}  // namespace

const EffectDesc kPluginEffect = {
    "Zx08",
    "Zelvo FX CCTV",
    "zelvo-fx-cctv",
    "Security-camera look: low resolution, ghosting, yellow-green cast, raster and sensor noise (Zelvo FX)",
    0,
    kCctvParams,
    kCctvParamCount,
    &createEffect,
};

}  // namespace fx
