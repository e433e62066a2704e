// A test effect that draws nothing and records how the frame driver calls it,
// for tests that link the plugin framework directly (clock, log delivery,
// frame record, lifecycle).
#pragma once
#include <cstdint>
#include <vector>

#include "fx/effect.h"
#include "fx/effect_desc.h"
#include "fx/frame.h"

namespace fx::test {

class RecordingEffect : public Effect {
 public:
  bool initGL() override;
  void deinitGL() override { ++deinits; }
  // Records the frame and logs "render <frame number>" (unless logRenders is off).
  void render(const Frame& frame) override;
  bool wantsAnalysis(const float*) override { return analysisWanted; }
  void reset() override { ++resets; }

  int inits = 0;
  int deinits = 0;
  int renders = 0;
  int resets = 0;
  bool analysisWanted = true;
  bool logRenders = true;
  Frame last;                 // the latest frame record (its pointers are not kept valid)
  SubjectState lastSubject;   // copy of *last.subject
  std::vector<float> lastParams;  // copy of the first paramCount + 1 values
  int paramsToCopy = 0;

  // Effects made from now on fail their GL initialisation (and log "init failed").
  static bool failInit;
  // Effects made from now on log "init" from initGL.
  static bool logInit;
};

// Descriptor rows of the registered test plugin ("FX Test Core", 2 rows).
extern const ParamDef kCoreParams[2];
Effect* createRecordingEffect(const EffectDesc& desc);
Effect* createNoEffect(const EffectDesc& desc);

}  // namespace fx::test
