// The plugin library "Zelvo FX Person Key" (ZelvoFxPersonKey.dll / .so) serves the person key.
#include "effects/person_key/person_key.h"

const fx::EffectDesc& fx::kPluginEffect = fx::kPersonKeyEffect;
