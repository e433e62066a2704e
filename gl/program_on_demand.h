// A program built the first time a pass needs it rather than when its effect
// is made: a pass that is off at its defaults keeps no program until it is
// switched on (a linked program holds about 0.6 MB of process memory on a
// software rasteriser). The frame that first needs it pays for the compile,
// once; a failed build is logged by Program::build and not tried again until
// release(), so a broken pass never compiles on every frame. GL thread only,
// context current.
#pragma once
#include "gl/fullscreen_triangle.h"
#include "gl/program.h"

namespace fx {

class ProgramOnDemand {
 public:
  // The program, built on the first call from the full-screen vertex shader
  // and makeFragment()'s source (a std::string or a const char*); null when
  // that build failed.
  template <class MakeFragment>
  Program* ready(const char* name, MakeFragment&& makeFragment) {
    if (!tried_) {
      tried_ = true;
      built_ = program_.build(kFullscreenVertexShader, sourceOf(makeFragment()), name);
    }
    return built_ ? &program_ : nullptr;
  }
  // Whether the program exists now (built and not released).
  bool built() const { return built_; }
  // Deletes the program; the next ready() builds it again.
  void release();

 private:
  static const char* sourceOf(const std::string& source) { return source.c_str(); }
  static const char* sourceOf(const char* source) { return source; }

  Program program_;
  bool tried_ = false;
  bool built_ = false;
};

}  // namespace fx
