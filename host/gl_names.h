// The GL objects alive in the current context. GL has no query for "every
// name in use", so each kind is probed name by name (glIsTexture,
// glIsFramebuffer, ...) from 1 up to a limit found with a fresh name: drivers
// give out either a name above every name given out so far (then a fresh
// name is above every live one) or the lowest free name (then no name ever
// exceeds the most objects alive at once, which the minimum limit covers).
// Used to prove that a plugin's instances leave no GL object behind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fx::host {

struct GlNames {
  std::vector<uint32_t> textures, framebuffers, renderbuffers, buffers, vertexArrays, programs, shaders,
      samplers, queries, transformFeedbacks, pipelines;

  size_t total() const;
};

// Probes every name from 1 to glNameProbeLimit() (context current).
GlNames liveGlNames();

// max(minimum, twice the largest fresh name of any kind): fresh names are made
// with glGen* / glCreate* and deleted again at once.
uint32_t glNameProbeLimit(uint32_t minimum = 4096);

// Empty when both hold the same names, else what is alive in `after` only
// (and what went missing from `before`, which a host's own objects would).
std::string describeGlNameDifferences(const GlNames& before, const GlNames& after);

}  // namespace fx::host
