/*
 * Lists the live GL objects of the current context and describes how two such lists differ. One
 * table ties each kind of object to its label, its list in GlNames and its GL test function, and
 * counting, probing and comparing all loop over that table. Probing runs up to a limit derived
 * from freshly generated names. It fills the lists in ascending order, which the comparison relies
 * on.
 */
#include "host/gl_names.h"

#include <algorithm>

#include "gl/gl.h"

namespace fx::host {

namespace {

using IsName = GLboolean (*)(GLuint);

// The pointer to member lets one loop reach a different vector of GlNames per row. A new kind
// needs a list in GlNames and a row in the table.
struct Kind {
  const char* name;
  std::vector<uint32_t> GlNames::*list;
  IsName (*is)();  // the GLEW entry point, read when probing
};

// GLEW's entry points are variables filled at load time: read them late.
const Kind kKinds[] = {
    {"texture", &GlNames::textures, [] { return static_cast<IsName>(glIsTexture); }},
    {"framebuffer", &GlNames::framebuffers, [] { return static_cast<IsName>(glIsFramebuffer); }},
    {"renderbuffer", &GlNames::renderbuffers, [] { return static_cast<IsName>(glIsRenderbuffer); }},
    {"buffer", &GlNames::buffers, [] { return static_cast<IsName>(glIsBuffer); }},
    {"vertex array", &GlNames::vertexArrays, [] { return static_cast<IsName>(glIsVertexArray); }},
    {"program", &GlNames::programs, [] { return static_cast<IsName>(glIsProgram); }},
    {"shader", &GlNames::shaders, [] { return static_cast<IsName>(glIsShader); }},
    {"sampler", &GlNames::samplers, [] { return static_cast<IsName>(glIsSampler); }},
    {"query", &GlNames::queries, [] { return static_cast<IsName>(glIsQuery); }},
    {"transform feedback", &GlNames::transformFeedbacks, [] { return static_cast<IsName>(glIsTransformFeedback); }},
    {"program pipeline", &GlNames::pipelines, [] { return static_cast<IsName>(glIsProgramPipeline); }},
};

// Generates one name and deletes it at once. The name is never bound, so this only shows where the
// driver's numbering stands.
template <typename Gen, typename Del>
GLuint freshName(Gen gen, Del del) {
  GLuint name = 0;
  gen(1, &name);
  del(1, &name);
  return name;
}

}  // namespace

size_t GlNames::total() const {
  size_t n = 0;
  for (const Kind& k : kKinds) n += (this->*k.list).size();
  return n;
}

// Keeps the largest of the fresh names and doubles it for headroom. With the default minimum, a
// largest fresh name of 12 gives 4096, and one of 5000 gives 10000.
uint32_t glNameProbeLimit(uint32_t minimum) {
  GLuint fresh = 0;
  fresh = std::max(fresh, freshName(glGenTextures, glDeleteTextures));
  fresh = std::max(fresh, freshName(glGenFramebuffers, glDeleteFramebuffers));
  fresh = std::max(fresh, freshName(glGenRenderbuffers, glDeleteRenderbuffers));
  fresh = std::max(fresh, freshName(glGenBuffers, glDeleteBuffers));
  fresh = std::max(fresh, freshName(glGenVertexArrays, glDeleteVertexArrays));
  fresh = std::max(fresh, freshName(glGenSamplers, glDeleteSamplers));
  fresh = std::max(fresh, freshName(glGenQueries, glDeleteQueries));
  const GLuint program = glCreateProgram();
  glDeleteProgram(program);
  fresh = std::max(fresh, program);  // programs and shaders share their names
  return std::max(minimum, 2 * static_cast<uint32_t>(fresh));
}

GlNames liveGlNames() {
  GlNames names;
  const uint32_t limit = glNameProbeLimit();
  for (const Kind& k : kKinds) {
    const IsName is = k.is();
    std::vector<uint32_t>& list = names.*k.list;
    // Starts at 1 because 0 is never the name of an object. Counting upwards leaves each list
    // sorted.
    for (uint32_t n = 1; n <= limit; ++n) {
      if (is(n) == GL_TRUE) list.push_back(n);
    }
  }
  return names;
}

std::string describeGlNameDifferences(const GlNames& before, const GlNames& after) {
  std::string out;
  auto list = [](const std::vector<uint32_t>& names) {
    std::string s;
    // Prints at most eight names: for ten, the first eight and then "...".
    for (size_t i = 0; i < names.size() && i < 8; ++i) s += (i ? " " : "") + std::to_string(names[i]);
    if (names.size() > 8) s += " ...";
    return s;
  };
  for (const Kind& k : kKinds) {
    const std::vector<uint32_t>& a = before.*k.list;
    const std::vector<uint32_t>& b = after.*k.list;
    std::vector<uint32_t> added, removed;
    // Both lists must be sorted. With 1 2 before and 2 5 after, 5 is added and 1 is removed. A
    // name that was deleted and then given out again shows up in neither.
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(removed));
    if (!added.empty()) out += std::to_string(added.size()) + " " + k.name + "(s) left alive: " + list(added) + "; ";
    if (!removed.empty()) out += std::to_string(removed.size()) + " " + k.name + "(s) gone: " + list(removed) + "; ";
  }
  return out;
}

}  // namespace fx::host
