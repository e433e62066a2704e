// What every use of libavformat in fxhost shares: the library kept quiet (its
// own messages would add lines to the tool's one-line errors), devices
// registered, and its error codes as text.
#pragma once
#include <string>

namespace fx::host {

// Once per process, before the first libav call.
void prepareLibav();

// The text of a libav error code.
std::string libavErrorText(int code);

}  // namespace fx::host
