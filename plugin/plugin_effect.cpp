// The effect descriptor of the shipped plugin: "Zelvo FX CCTV".
#include "effects/cctv/cctv.h"
#include "effects/cctv/cctv_params.h"
#include "fx/effect_desc.h"

namespace fx {

const EffectDesc kPluginEffect = {
    "Zx08",
    "Zelvo FX CCTV",
    "zelvo-fx-cctv",
    "Security-camera look: low resolution, ghosting, yellow-green cast, raster and sensor noise (Zelvo FX)",
    0,
    kCctvParams,
    kCctvParamCount,
    &createCctv,
};

}  // namespace fx
