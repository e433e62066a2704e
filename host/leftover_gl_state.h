// GL states a host may leave set when it calls a plugin. FFGL hosts are meant
// to call with a context in its default state, but hosts that draw their own
// scenes, previews or uploads in the same context leave all kinds of state
// behind. Each entry can play that careless host (set the state, clear it
// again) and says what the plugin must hand back. The host-state tests, the
// plugMain fuzzer and the soak all play these from the one table.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fx::host {

// What a plugin call must leave of a state the host had set.
enum class AfterCall {
  // The default form: the states FFGL lists for a plugin call's entry and
  // return (program, bindings, blending, depth test, culling, colour mask,
  // pixel buffers, active unit), and the scissor test.
  Default,
  // The host's own setting, unchanged: states FFGL says nothing about, which
  // a host may keep set across its frames.
  HostsValue,
};

struct LeftoverGlState {
  const char* name;
  // The host's colour format this state needs to show (sRGB writes show only
  // on an sRGB framebuffer); 0 for any. The host's framebuffer always has a
  // depth and stencil buffer, or depth and stencil tests would show nothing.
  uint32_t colourFormat;
  AfterCall after;
  // Sets the state; the host's framebuffer is bound.
  void (*leave)();
  // Puts GL's default back (and deletes whatever leave() made).
  void (*clear)();
  // Whether the host's setting is in place / whether GL's default is.
  bool (*isLeft)();
  bool (*isDefault)();
};

extern const LeftoverGlState kLeftoverGlStates[];
extern const std::size_t kLeftoverGlStateCount;

// Whether the state after a plugin call is what `state.after` asks.
bool handedBackAsAgreed(const LeftoverGlState& state);

}  // namespace fx::host
