// Keeps the plugin's code mapped while an analysis worker may run it.
#pragma once

namespace fx {

// Pins the plugin's own module once per process, so that the host cannot
// unload its code while an analysis worker still runs it. A failure is logged
// once; the worker starts anyway.
void pinModule();

}  // namespace fx
