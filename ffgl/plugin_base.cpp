/*
 * Supplies what a plugin gets when it overrides nothing: the GL lifecycle and connection hooks
 * succeed, parameter setters and rendering fail, and values sent by the host are kept in protected
 * members for a derived class to read. initGL and resize write the same currentViewport, so an
 * override that skips the base call leaves that member at its old value.
 */
#include "ffgl/plugin_base.h"

namespace ffgl {

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation)
    : topLeftTextureOrientation_(supportTopLeftTextureOrientation) {}

CFFGLPlugin::~CFFGLPlugin() = default;

uint32_t CFFGLPlugin::initGL(const ViewportStruct& viewport) {
  currentViewport = viewport;
  return kSuccess;
}

uint32_t CFFGLPlugin::deinitGL() { return kSuccess; }

const char* CFFGLPlugin::getParameterDisplay(uint32_t) { return nullptr; }

// The base refuses every value, even the declared defaults, so a plugin with numeric parameters
// needs its own override.
uint32_t CFFGLPlugin::setFloatParameter(uint32_t, float) { return kFail; }

uint32_t CFFGLPlugin::setTextParameter(uint32_t, const char*) { return kFail; }

float CFFGLPlugin::getFloatParameter(uint32_t) { return 0.0f; }

const char* CFFGLPlugin::getTextParameter(uint32_t) { return ""; }

uint32_t CFFGLPlugin::processOpenGL(const ProcessOpenGLStruct&) { return kFail; }

void CFFGLPlugin::setBeatInfo(float newBpm, float newBarPhase) {
  bpm = newBpm;
  barPhase = newBarPhase;
}

uint32_t CFFGLPlugin::setTime(double time) {
  hostTime = time;
  return kSuccess;
}

void CFFGLPlugin::setHostInfo(const char* name, const char* version) {
  // Null becomes an empty string, because assigning a null pointer to a std::string is undefined.
  hostName = name ? name : "";
  hostVersion = version ? version : "";
}

void CFFGLPlugin::setSampleRate(uint32_t rate) { sampleRate = rate; }

// With maxInputs() at 2, inputs 0 and 1 are in use and 2 fails; at the initial 0, every input
// fails.
uint32_t CFFGLPlugin::getInputStatus(uint32_t input) { return input < maxInputs() ? kInputInUse : kFail; }

const char* CFFGLPlugin::getShortName() { return nullptr; }

uint32_t CFFGLPlugin::connect() { return kSuccess; }

uint32_t CFFGLPlugin::disconnect() { return kSuccess; }

uint32_t CFFGLPlugin::resize(const ViewportStruct& viewport) {
  currentViewport = viewport;
  return kSuccess;
}

}  // namespace ffgl
