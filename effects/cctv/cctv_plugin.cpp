// The plugin library "Zelvo FX CCTV" (ZelvoFxCctv.dll / .so) serves the CCTV effect.
#include "effects/cctv/cctv.h"

const fx::EffectDesc& fx::kPluginEffect = fx::kCctvEffect;
