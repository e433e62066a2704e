/*
 * Turns two shader sources into one linked program and uploads uniforms to it by name. build()
 * sends each source through compileShader and links the results; the set overloads, setArray and
 * setTexture all find their location through uniform(). Locations hold for one link only, so
 * cache_ is emptied whenever program_ is replaced or deleted.
 */
#include "gl/program.h"

#include <cstring>

#include "base/log.h"

namespace fx {
namespace {

// Info logs are read into a fixed buffer; longer logs are cut.
constexpr GLsizei kInfoLogSize = 4096;

}  // namespace

// The caller owns the returned shader and has to delete it.
GLuint compileShader(GLenum type, const char* source, const char* programName) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return shader;

  char infoLog[kInfoLogSize] = {};
  // The zeroed buffer keeps the logged text terminated even if GL writes nothing.
  glGetShaderInfoLog(shader, kInfoLogSize - 1, nullptr, infoLog);
  log("shader '%s' (%s) failed: %s", programName, type == GL_VERTEX_SHADER ? "vs" : "fs",
      infoLog);
  glDeleteShader(shader);
  return 0;
}

bool Program::build(const char* vertexSource, const char* fragmentSource, const char* name) {
  release();

  // Both stages are compiled even when the first fails, so both errors show.
  GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource, name);
  GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource, name);
  if (vs == 0 || fs == 0) {
    // One stage may have compiled although the other failed; its shader would leak here.
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return false;
  }

  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  // The program keeps attached shaders alive; our names are not needed.
  glDeleteShader(vs);
  glDeleteShader(fs);

  GLint status = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    char infoLog[kInfoLogSize] = {};
    glGetProgramInfoLog(program_, kInfoLogSize - 1, nullptr, infoLog);
    log("program '%s' link failed: %s", name, infoLog);
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  cache_.clear();
  return true;
}

void Program::release() {
  if (program_ != 0) glDeleteProgram(program_);
  program_ = 0;
  cache_.clear();
}

GLint Program::uniform(const char* name) {
  const std::size_t length = std::strlen(name);
  for (const CachedUniform& entry : cache_) {
    // Comparing lengths first stops a prefix from matching ("mix" against "mixAmount") and keeps
    // memcmp inside both strings. No temporary std::string is built, so a hit allocates nothing.
    if (entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0) {
      return entry.location;
    }
  }
  const GLint location = program_ != 0 ? glGetUniformLocation(program_, name) : -1;
  // A name asked for before build() is stored as -1; the release() at the start of build() drops
  // that stale answer.
  cache_.push_back(CachedUniform{std::string(name, length), location});
  return location;
}

// An integer literal picks this overload, and GL rejects glUniform1i on a float uniform, so floats
// need 1.0f rather than 1.
void Program::set(const char* name, GLint value) {
  const GLint location = uniform(name);
  if (location >= 0) glUniform1i(location, value);
}

void Program::set(const char* name, float value) {
  const GLint location = uniform(name);
  if (location >= 0) glUniform1f(location, value);
}

void Program::set(const char* name, float x, float y) {
  const GLint location = uniform(name);
  if (location >= 0) glUniform2f(location, x, y);
}

void Program::set(const char* name, float x, float y, float z) {
  const GLint location = uniform(name);
  if (location >= 0) glUniform3f(location, x, y, z);
}

void Program::set(const char* name, float x, float y, float z, float w) {
  const GLint location = uniform(name);
  if (location >= 0) glUniform4f(location, x, y, z, w);
}

void Program::setArray(const char* name, const float* values, GLsizei count) {
  const GLint location = uniform(name);
  if (location >= 0) glUniform1fv(location, count, values);
}

void Program::setTexture(const char* name, GLint unit, GLuint texture) {
  // Unit 2 binds on GL_TEXTURE2, but the sampler receives the plain index 2. The texture is bound
  // even when the sampler is inactive.
  glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, texture);
  set(name, unit);
}

}  // namespace fx
