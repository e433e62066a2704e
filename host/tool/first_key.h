// The time to the first key of a plugin that keys a person: an instance is
// made as a host makes it when the effect is switched on, and frames are
// drawn at 60 a second (each at the start of a 1/60 s interval; after a late
// frame, making the instance included, at the next one) until the key is
// there; then the same after the instance is destroyed and made again, as
// hosts do that remake their instances when the output size changes.
#pragma once
#include <string>

#include "host/tool/session.h"

namespace fx::host {

struct FirstKey {
  bool measured = false;    // false: no key came, or it cannot be told (see note)
  int frames = 0;           // frames drawn before the one that showed the key
  double ms = 0.0;          // from making the instance to the end of that frame
  double instanceMs = 0.0;  // making the instance
  std::string note;         // why it was not measured
};

// One start on `picture` at width x height with the session's settings. The
// key counts as there once at least half the pixels that are opaque when it
// has settled (half a second after the first opaque pixel) are opaque.
FirstKey measureFirstKey(Session* session, const Image& picture, int width, int height);

}  // namespace fx::host
