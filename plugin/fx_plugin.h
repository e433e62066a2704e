// FxPlugin: the host-facing plugin instance. Generic: everything particular
// to one effect comes from its constant descriptor (identity, parameter rows,
// analysis flags, factory). It owns the parameter table, the frame driver with
// its clock and bypass, the host side's GL objects, the effect and the subject.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/plugin_base.h"
#include "fx/effect.h"
#include "fx/effect_desc.h"
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"
#include "gl/texture.h"
#include "subject/subject.h"

namespace fx {

class FxPlugin : public ffgl::CFFGLPlugin {
 public:
  // Builds and registers the parameter table from desc, then makes the effect.
  // No GL is touched.
  explicit FxPlugin(const EffectDesc& desc = kPluginEffect);
  ~FxPlugin() override;

  // Frame driver (GL context current).
  std::uint32_t initGL(const ffgl::ViewportStruct& viewport) override;
  std::uint32_t deinitGL() override;
  std::uint32_t processOpenGL(const ffgl::ProcessOpenGLStruct& record) override;

  // Parameter table.
  const char* getParameterDisplay(std::uint32_t index) override;
  std::uint32_t setFloatParameter(std::uint32_t index, float value) override;
  std::uint32_t setTextParameter(std::uint32_t index, const char* text) override;
  float getFloatParameter(std::uint32_t index) override;
  const char* getTextParameter(std::uint32_t index) override;
  void setBeatInfo(float bpm, float barPhase) override;

  float tempo() const { return bpm; }
  float phase() const { return barPhase; }
  std::int32_t mixIndex() const { return mixIndex_; }
  const Effect* effect() const { return effect_.get(); }

 private:
  void buildParamTable();
  // Advances the instance clock by one reading; yields the frame's time and
  // deltaTime and the raw clock reading.
  void advanceClock(double* time, double* deltaTime, double* clock);

  const EffectDesc& desc_;

  std::int32_t mixIndex_ = -1;
  std::int32_t personIndex_ = -1;
  std::int32_t edgeSoftIndex_ = -1;
  std::vector<float> values_;
  std::vector<std::string> textValues_;
  std::vector<ParamDef> rows_;
  char display_[128] = {};
  std::unique_ptr<Effect> effect_;
  Subject subject_;
  Program copyProgram_;
  FullscreenTriangle triangle_;
  bool bypassed_ = false;
  Texture white_;
  bool ready_ = false;
  double timeBase_ = -1.0;
  double lastTime_ = -1.0;
  std::int64_t frameCounter_ = 0;
};

// The instance factory registered with the FFGL layer: a new FxPlugin for the
// descriptor of this build.
std::uint32_t createPluginInstance(ffgl::CFFGLPlugin** instance);

}  // namespace fx
