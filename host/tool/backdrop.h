// What render lays its output over for viewing (--over): a grey
// checkerboard, black, or a picture scaled to the output size. The output is
// premultiplied, so layering is out = fg + bg * (1 - fg.a), as a host layers
// one clip over another; the result is opaque.
#pragma once
#include <string>

#include "host/image.h"

namespace fx::host {

// Side of a checkerboard square in pixels, and its two greys (0.6 for the
// square at the top-left corner, 0.4 for its neighbours).
constexpr int kCheckerSquare = 16;
constexpr uint8_t kCheckerLight = 153;
constexpr uint8_t kCheckerDark = 102;

// Checks --over before any work: "checker", "black", or an existing picture
// file. Prints one line and returns the exit code; kExitOk when usable.
int checkBackdrop(const std::string& over);

// The backdrop at width x height, premultiplied (a picture's transparent
// parts are black). False (error says why) when the picture cannot be read.
bool makeBackdrop(const std::string& over, int width, int height, Image* backdrop, std::string* error);

// picture = picture + backdrop * (1 - picture.a), alpha 255. The picture is
// premultiplied and has the backdrop's size.
void layerOver(Image* picture, const Image& backdrop);

}  // namespace fx::host
