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
#include "fx/frame.h"
#include "gl/fullscreen_triangle.h"
#include "gl/texture.h"
#include "plugin/bypass_copy.h"
#include "plugin/clock.h"
#include "plugin/host_gl_state.h"
#include "subject/subject.h"

namespace fx {

class FxPlugin : public ffgl::CFFGLPlugin {
 public:
  // Builds and registers the parameter table from desc, then makes the effect.
  // No GL is touched.
  explicit FxPlugin(const EffectDesc& desc);
  ~FxPlugin() override;

  // Frame driver (GL context current).
  std::uint32_t initGL(const ffgl::ViewportStruct& viewport) override;
  std::uint32_t deinitGL() override;
  std::uint32_t processOpenGL(const ffgl::ProcessOpenGLStruct& record) override;
  // The host's tempo and bar phase for the next frames.
  void setBeatInfo(float bpm, float barPhase) override;

  // Parameter table.
  const char* getParameterDisplay(std::uint32_t index) override;
  std::uint32_t setFloatParameter(std::uint32_t index, float value) override;
  std::uint32_t setTextParameter(std::uint32_t index, const char* text) override;
  float getFloatParameter(std::uint32_t index) override;
  const char* getTextParameter(std::uint32_t index) override;

  float tempo() const { return bpm; }
  float phase() const { return barPhase; }
  std::int32_t mixIndex() const { return mixIndex_; }
  const Effect* effect() const { return effect_.get(); }

 private:
  void buildParamTable();
  bool usesSubject() const { return (desc_.flags & kEffectUsesSubject) != 0; }

  // The steps of a processed frame.
  // The first input when the instance can draw it, else null.
  const ffgl::TextureStruct* usableInput(const ffgl::ProcessOpenGLStruct& record) const;
  Frame fillFrame(const ffgl::TextureStruct& input, GLuint outputFramebuffer, const FrameTime& time);
  // The analysis (when the effect uses it), then the effect's own passes.
  void renderEffect(Frame& frame, double clock);
  // The host's GL state as plugin/host_gl_state.h agrees; its framebuffer bound.
  static void handBackGlState(const HostGlState& host, GLuint outputFramebuffer);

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
  BypassCopy bypass_;
  FullscreenTriangle triangle_;
  bool bypassed_ = false;
  Texture white_;  // the 1x1 mask of every frame without a person mask
  bool ready_ = false;
  InstanceClock clock_;
  std::int64_t frameCounter_ = 0;
};

// The instance factory registered with the FFGL layer: a new FxPlugin for
// kPluginEffect, the descriptor this library serves.
std::uint32_t createPluginInstance(ffgl::CFFGLPlugin** instance);

}  // namespace fx
