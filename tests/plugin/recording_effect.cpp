/*
 * Counts the driver's calls and copies what render receives, so tests can check both afterwards.
 * Its log lines let tests compare the order of messages. The init switches are static and stay set
 * until changed, affecting effects that already exist too.
 */
#include "tests/plugin/recording_effect.h"

#include "base/log.h"

namespace fx::test {

bool RecordingEffect::failInit = false;
bool RecordingEffect::logInit = false;

bool RecordingEffect::initGL() {
  ++inits;
  if (logInit) log("init");
  if (failInit) {
    log("init failed");
    return false;
  }
  return true;
}

void RecordingEffect::render(const Frame& frame) {
  ++renders;
  last = frame;
  // Copied by value because the pointer in last may dangle later; a frame without a subject leaves
  // the previous copy in place.
  if (frame.subject) lastSubject = *frame.subject;
  lastParams.assign(frame.params, frame.params + paramsToCopy);
  if (logRenders) log("render %lld", static_cast<long long>(frame.frameNumber));
}

const ParamDef kCoreParams[2] = {
    {"Alpha", ParamKind::Range, 0.25f, "Core", nullptr, "0|100|%.0f %%"},
    {"Beta", ParamKind::Range, 1.5f, nullptr, nullptr, nullptr},
};

Effect* createRecordingEffect(const EffectDesc&) {
  auto* effect = new RecordingEffect();
  // The two rows of kCoreParams plus the one value that follows them.
  effect->paramsToCopy = 3;
  return effect;
}

Effect* createNoEffect(const EffectDesc&) { return nullptr; }

}  // namespace fx::test

namespace fx::test {
// The plugin this test binary registers: two rows and the recording effect.
const EffectDesc kCoreEffect = {
    "Zt03", "FX Test Core", "fx-test-core", "Records how the frame driver calls its effect", 0,
    kCoreParams, 2, &createRecordingEffect,
};
}  // namespace fx::test

const fx::EffectDesc& fx::kPluginEffect = fx::test::kCoreEffect;
