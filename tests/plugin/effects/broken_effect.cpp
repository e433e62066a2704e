// Test plugin "FX Test Broken": its effect text does not compile, so every GL
// initialisation fails.
#include "fx/effect_desc.h"
#include "fx/pass_effect.h"

namespace fx {

namespace {

constexpr const char* kBrokenSource = R"(
vec4 effect(vec2 uv) { return notDeclaredAnywhere(uv); }
)";

Effect* createBroken(const EffectDesc& desc) { return new PassEffect(kBrokenSource, desc); }

const ParamDef kBrokenParams[] = {
    {"Amount", ParamKind::Range, 0.5f, nullptr, nullptr, nullptr},
};

}  // namespace

const EffectDesc kBrokenEffect = {
    "Zt02", "FX Test Broken", "fx-test-broken", "An effect whose shader fails to compile", 0,
    kBrokenParams, 1, &createBroken,
};

}  // namespace fx

const fx::EffectDesc& fx::kPluginEffect = fx::kBrokenEffect;
