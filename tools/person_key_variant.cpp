// The Person Key with its analysis chosen at build time, for measuring one
// choice against the other on the same tree (tools/person_key_bench.py
// --plugin-before): FX_VARIANT_FLAGS are the effect flags, the rows, shader
// and look are the shipped Person Key's.
#include "effects/person_key/person_key.h"
#include "fx/effect_desc.h"

namespace {

fx::Effect* createVariant(const fx::EffectDesc& desc) { return new fx::PersonKey(desc); }

const fx::EffectDesc kVariantEffect = {
    FX_VARIANT_CODE,
    FX_VARIANT_NAME,
    FX_VARIANT_ID,
    "The Person Key with a chosen analysis, for measurements",
    FX_VARIANT_FLAGS,
    fx::kPersonKeyParams,
    fx::kPersonKeyParamCount,
    &createVariant,
};

}  // namespace

const fx::EffectDesc& fx::kPluginEffect = kVariantEffect;
