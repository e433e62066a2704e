// The base class of every plugin instance. The dispatcher turns host calls
// into calls of these hooks; a plugin overrides what it needs. Every hook runs
// on the host's calling thread, one call at a time per instance; GL hooks
// (initGL, processOpenGL, deinitGL, resize) run with the host's context current.
#pragma once
#include <cstdint>
#include <string>

#include "ffgl/abi.h"
#include "ffgl/registry.h"

namespace ffgl {

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  // supportTopLeftTextureOrientation: answer capability 16 with yes.
  explicit CFFGLPlugin(bool supportTopLeftTextureOrientation = false);
  ~CFFGLPlugin() override;
  CFFGLPlugin(const CFFGLPlugin&) = delete;
  CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

  // Code 18 (after the defaults were copied in). kSuccess or kFail.
  virtual uint32_t initGL(const ViewportStruct& viewport);
  // Code 19; also code 18 after a failed initGL. kSuccess.
  virtual uint32_t deinitGL();
  // Code 7. Returns a text that stays valid until the next call on this
  // instance; null for none.
  virtual const char* getParameterDisplay(uint32_t index);
  // Code 8 for numeric parameters, and code 18 copying defaults.
  virtual uint32_t setFloatParameter(uint32_t index, float value);
  // Code 8 for text and file parameters.
  virtual uint32_t setTextParameter(uint32_t index, const char* text);
  // Code 9 for numeric parameters.
  virtual float getFloatParameter(uint32_t index);
  // Code 9 for text and file parameters.
  virtual const char* getTextParameter(uint32_t index);
  // Code 17 (the record is never null here).
  virtual uint32_t processOpenGL(const ProcessOpenGLStruct& record);
  // Code 38. The base stores both values as given.
  virtual void setBeatInfo(float bpm, float barPhase);

  // Hooks with a useful default.
  // Code 20: stores the host's time (unit chosen by the host).
  virtual uint32_t setTime(double time);
  // Code 39: copies the host's name and version.
  virtual void setHostInfo(const char* name, const char* version);
  // Code 40: stores the audio sample rate.
  virtual void setSampleRate(uint32_t sampleRate);
  // Code 16: inputs below maxInputs() are in use; others kFail.
  virtual uint32_t getInputStatus(uint32_t input);
  // Code 33: no short name.
  virtual const char* getShortName();
  // Codes 21 and 22 (the dispatcher also connects before the first code 17 and
  // disconnects before code 19).
  virtual uint32_t connect();
  virtual uint32_t disconnect();
  // Code 23: stores the new viewport.
  virtual uint32_t resize(const ViewportStruct& viewport);

  bool supportsTopLeftTextureOrientation() const { return topLeftTextureOrientation_; }

  // Kept by the dispatcher: the connect hook ran and no disconnect followed.
  bool connected = false;

 protected:
  ViewportStruct currentViewport{0, 0, 0, 0};
  float bpm = 120.0f;
  float barPhase = 0.0f;
  double hostTime = 0.0;
  std::string hostName;
  std::string hostVersion;
  uint32_t sampleRate = 0;

 private:
  bool topLeftTextureOrientation_;
};

}  // namespace ffgl
