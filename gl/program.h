// A linked GL program made of one vertex and one fragment shader, with a
// cache of uniform locations so per-frame uploads never query GL by name.
#pragma once
#include <string>
#include <vector>

#include "gl/gl.h"

namespace fx {

// Compiles one shader stage. On failure logs
// "shader '<programName>' (vs|fs) failed: <info log>" and returns 0.
GLuint compileShader(GLenum type, const char* source, const char* programName);

class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // Frees only the cache: the GL program is deleted by release(), which the
  // owner calls from its GL de-initialisation while the context is current.
  ~Program() = default;

  // Drops any previous program, then compiles both stages (both are always
  // attempted, so both errors are logged) and links them. A link failure logs
  // "program '<name>' link failed: <info log>". Returns true when linked; on
  // false the object holds no GL program.
  bool build(const char* vertexSource, const char* fragmentSource, const char* name);

  // Deletes the GL program (if any) and empties the uniform cache.
  void release();

  // Location of an active uniform, -1 when it is not active or there is no
  // program. Every name is looked up in GL at most once per build; later calls
  // (also for -1 results) are answered from the cache.
  GLint uniform(const char* name);

  // Uploads to the named uniform of this program, which must be current.
  // Uniforms the program does not use (location -1) are skipped, so one pass
  // can serve shaders that leave some of them out.
  void set(const char* name, GLint value);
  void set(const char* name, float value);
  void set(const char* name, float x, float y);
  void set(const char* name, float x, float y, float z);
  void set(const char* name, float x, float y, float z, float w);
  // count floats into a float array uniform, from its first element.
  void setArray(const char* name, const float* values, GLsizei count);
  // Binds a 2D texture to unit (which stays the active unit) and points the
  // sampler uniform at it. The program must be in use.
  void setTexture(const char* name, GLint unit, GLuint texture);

  GLuint id() const { return program_; }

 private:
  struct CachedUniform {
    std::string name;
    GLint location;
  };

  GLuint program_ = 0;
  std::vector<CachedUniform> cache_;
};

}  // namespace fx
