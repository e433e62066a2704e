// The table of GL states a careless host leaves set. Each state is chosen so
// that it visibly changes a plugin's picture if the plugin draws under it: the
// depth buffer is cleared to 0 before the depth test is left on, the stencil
// test lets nothing through, culling removes both faces, blending keeps the
// destination, a pixel-unpack buffer too small for any texture is bound.
#include "host/leftover_gl_state.h"

#include "gl/gl.h"
#include "host/gl_query.h"

namespace fx::host {

namespace {

bool enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

// Objects the host made for a state; deleted again by clear().
GLuint gUnpackBuffer = 0;
GLuint gPackBuffer = 0;
GLuint gUnitTexture = 0;
GLuint gSampler = 0;

constexpr int kHostUnit = 5;

void leaveDepthTest() {
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
}
void clearDepthTest() { glDisable(GL_DEPTH_TEST); }

void leaveStencilTest() {
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glEnable(GL_STENCIL_TEST);
}
void clearStencilTest() {
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
}
bool stencilLeft() { return enabled(GL_STENCIL_TEST) && glInteger(GL_STENCIL_FUNC) == GL_EQUAL; }

void leaveScissorTest() {
  glScissor(0, 0, 1, 1);
  glEnable(GL_SCISSOR_TEST);
}

void leaveCulling() {
  glCullFace(GL_FRONT_AND_BACK);
  glEnable(GL_CULL_FACE);
}
void clearCulling() {
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
}

void leaveColourMask() { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }
void clearColourMask() { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }
bool colourMaskIs(bool r, bool g, bool b, bool a) {
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  return (mask[0] == GL_TRUE) == r && (mask[1] == GL_TRUE) == g && (mask[2] == GL_TRUE) == b &&
         (mask[3] == GL_TRUE) == a;
}

// Keeps the destination: a plugin drawing under it changes nothing.
void leaveBlending() {
  glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
  glBlendFunc(GL_ZERO, GL_ONE);
  glEnable(GL_BLEND);
}
void clearBlending() {
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
}
bool blendingDefault() {
  return !enabled(GL_BLEND) && glInteger(GL_BLEND_EQUATION_RGB) == GL_FUNC_ADD &&
         glInteger(GL_BLEND_EQUATION_ALPHA) == GL_FUNC_ADD && glInteger(GL_BLEND_SRC_RGB) == GL_ONE &&
         glInteger(GL_BLEND_DST_RGB) == GL_ZERO && glInteger(GL_BLEND_SRC_ALPHA) == GL_ONE &&
         glInteger(GL_BLEND_DST_ALPHA) == GL_ZERO;
}

void leaveSrgbWrites() { glEnable(GL_FRAMEBUFFER_SRGB); }
void clearSrgbWrites() { glDisable(GL_FRAMEBUFFER_SRGB); }

// 16 bytes: too small to be the source of any texture a plugin makes.
void leaveBuffer(GLenum target, GLuint* buffer) {
  glGenBuffers(1, buffer);
  glBindBuffer(target, *buffer);
  glBufferData(target, 16, nullptr, GL_STREAM_DRAW);
}
void clearBuffer(GLenum target, GLuint* buffer) {
  glBindBuffer(target, 0);
  if (*buffer) glDeleteBuffers(1, buffer);
  *buffer = 0;
}
void leaveUnpackBuffer() { leaveBuffer(GL_PIXEL_UNPACK_BUFFER, &gUnpackBuffer); }
void clearUnpackBuffer() { clearBuffer(GL_PIXEL_UNPACK_BUFFER, &gUnpackBuffer); }
void leavePackBuffer() { leaveBuffer(GL_PIXEL_PACK_BUFFER, &gPackBuffer); }
void clearPackBuffer() { clearBuffer(GL_PIXEL_PACK_BUFFER, &gPackBuffer); }

void leaveActiveUnit() {
  glGenTextures(1, &gUnitTexture);
  glActiveTexture(GL_TEXTURE0 + kHostUnit);
  glBindTexture(GL_TEXTURE_2D, gUnitTexture);
}
void clearActiveUnit() {
  glActiveTexture(GL_TEXTURE0 + kHostUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  if (gUnitTexture) glDeleteTextures(1, &gUnitTexture);
  gUnitTexture = 0;
}
bool unitTextureBound() {
  const GLint active = glInteger(GL_ACTIVE_TEXTURE);
  glActiveTexture(GL_TEXTURE0 + kHostUnit);
  const bool bound = glInteger(GL_TEXTURE_BINDING_2D) != 0;
  glActiveTexture(static_cast<GLenum>(active));
  return bound;
}

void leaveClearColour() { glClearColor(0.25f, 0.5f, 0.75f, 1.0f); }
void clearClearColour() { glClearColor(0.0f, 0.0f, 0.0f, 0.0f); }
bool clearColourIs(float r, float g, float b, float a) {
  GLfloat c[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
  return c[0] == r && c[1] == g && c[2] == b && c[3] == a;
}

// Hosts uploading RGB video rows of any width set this once for good.
void leaveUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }
void clearUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, 4); }

void leavePolygonMode() { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }
void clearPolygonMode() { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }
// Older contexts answer front and back, core ones one value: room for both.
GLint polygonMode() {
  GLint modes[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  return modes[0];
}

// A sampler with a mipmapped minification filter on every unit a plugin may
// sample: textures without mipmaps read as black through it.
constexpr int kSamplerUnits = 8;
void leaveSamplers() {
  glGenSamplers(1, &gSampler);
  glSamplerParameteri(gSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(gSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  for (int unit = 0; unit < kSamplerUnits; ++unit) glBindSampler(static_cast<GLuint>(unit), gSampler);
}
void clearSamplers() {
  for (int unit = 0; unit < kSamplerUnits; ++unit) glBindSampler(static_cast<GLuint>(unit), 0);
  if (gSampler) glDeleteSamplers(1, &gSampler);
  gSampler = 0;
}
bool samplersBound() {
  const GLint active = glInteger(GL_ACTIVE_TEXTURE);
  bool all = true;
  for (int unit = 0; unit < kSamplerUnits; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    all = all && glInteger(GL_SAMPLER_BINDING) != 0;
  }
  glActiveTexture(static_cast<GLenum>(active));
  return all;
}
bool samplersUnbound() {
  const GLint active = glInteger(GL_ACTIVE_TEXTURE);
  bool none = true;
  for (int unit = 0; unit < kSamplerUnits; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    none = none && glInteger(GL_SAMPLER_BINDING) == 0;
  }
  glActiveTexture(static_cast<GLenum>(active));
  return none;
}

}  // namespace

// Depth and stencil come first: leaving them clears buffers, which the
// scissor test and the masks of later entries would restrict.
const LeftoverGlState kLeftoverGlStates[] = {
    {"depth test", 0, AfterCall::Default, leaveDepthTest, clearDepthTest,
     [] { return enabled(GL_DEPTH_TEST); }, [] { return !enabled(GL_DEPTH_TEST); }},
    {"stencil test", 0, AfterCall::HostsValue, leaveStencilTest, clearStencilTest, stencilLeft,
     [] { return !enabled(GL_STENCIL_TEST); }},
    {"scissor test", 0, AfterCall::Default, leaveScissorTest, [] { glDisable(GL_SCISSOR_TEST); },
     [] { return enabled(GL_SCISSOR_TEST); }, [] { return !enabled(GL_SCISSOR_TEST); }},
    {"face culling", 0, AfterCall::Default, leaveCulling, clearCulling, [] { return enabled(GL_CULL_FACE); },
     [] { return !enabled(GL_CULL_FACE); }},
    {"colour mask", 0, AfterCall::Default, leaveColourMask, clearColourMask,
     [] { return colourMaskIs(true, false, true, false); }, [] { return colourMaskIs(true, true, true, true); }},
    {"blending", 0, AfterCall::Default, leaveBlending, clearBlending, [] { return enabled(GL_BLEND); },
     blendingDefault},
    {"sRGB writes", GL_SRGB8_ALPHA8, AfterCall::HostsValue, leaveSrgbWrites, clearSrgbWrites,
     [] { return enabled(GL_FRAMEBUFFER_SRGB); }, [] { return !enabled(GL_FRAMEBUFFER_SRGB); }},
    {"pixel-unpack buffer", 0, AfterCall::Default, leaveUnpackBuffer, clearUnpackBuffer,
     [] { return glInteger(GL_PIXEL_UNPACK_BUFFER_BINDING) != 0; },
     [] { return glInteger(GL_PIXEL_UNPACK_BUFFER_BINDING) == 0; }},
    {"pixel-pack buffer", 0, AfterCall::Default, leavePackBuffer, clearPackBuffer,
     [] { return glInteger(GL_PIXEL_PACK_BUFFER_BINDING) != 0; },
     [] { return glInteger(GL_PIXEL_PACK_BUFFER_BINDING) == 0; }},
    {"another active texture unit", 0, AfterCall::Default, leaveActiveUnit, clearActiveUnit,
     [] { return glInteger(GL_ACTIVE_TEXTURE) == GL_TEXTURE0 + kHostUnit; },
     [] { return glInteger(GL_ACTIVE_TEXTURE) == GL_TEXTURE0 && !unitTextureBound(); }},
    {"clear colour", 0, AfterCall::HostsValue, leaveClearColour, clearClearColour,
     [] { return clearColourIs(0.25f, 0.5f, 0.75f, 1.0f); }, [] { return clearColourIs(0.0f, 0.0f, 0.0f, 0.0f); }},
    {"unpack alignment 1", 0, AfterCall::HostsValue, leaveUnpackAlignment, clearUnpackAlignment,
     [] { return glInteger(GL_UNPACK_ALIGNMENT) == 1; }, [] { return glInteger(GL_UNPACK_ALIGNMENT) == 4; }},
    {"polygon mode line", 0, AfterCall::Default, leavePolygonMode, clearPolygonMode,
     [] { return polygonMode() == GL_LINE; }, [] { return polygonMode() == GL_FILL; }},
    {"sampler objects", 0, AfterCall::HostsValue, leaveSamplers, clearSamplers, samplersBound, samplersUnbound},
};
const std::size_t kLeftoverGlStateCount = sizeof(kLeftoverGlStates) / sizeof(kLeftoverGlStates[0]);

bool handedBackAsAgreed(const LeftoverGlState& state) {
  return state.after == AfterCall::Default ? state.isDefault() : state.isLeft();
}

}  // namespace fx::host
