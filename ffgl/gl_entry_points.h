// Loading of the GL entry points (GLEW) for the plugin, once per process.
#pragma once

namespace ffgl {

// Needs the host's GL context current. Returns true once the entry points are
// loaded; a failed attempt is retried by the next call.
bool loadGlEntryPointsOnce();

}  // namespace ffgl
