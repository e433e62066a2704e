/*
 * Checks, builds and applies the layer that a picture is shown over. checkBackdrop tests only the
 * name, makeBackdrop turns it into an image of the requested size, and layerOver composites onto
 * that in place. The two built-in words are matched before files, so a picture called just "black"
 * is not loaded under that name.
 */
#include "host/tool/backdrop.h"

#include <algorithm>

#include "host/tool/options.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

bool isWord(const std::string& over) { return over == "checker" || over == "black"; }

}  // namespace

int checkBackdrop(const std::string& over) {
  if (over.empty() || isWord(over)) return kExitOk;
  if (!fileExists(over)) {
    reportError("no such background picture: " + over + " (--over takes checker, black or a picture)");
    return kExitFailure;
  }
  return kExitOk;
}

bool makeBackdrop(const std::string& over, int width, int height, Image* backdrop, std::string* error) {
  if (isWord(over)) {
    backdrop->resize(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Squares alternate by the parity of column plus row: pixel (20, 5) is in square (1, 0),
        // an odd sum, so dark; (20, 20) is in (1, 1), so light.
        const bool light = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0;
        const uint8_t grey = over == "black" ? 0 : (light ? kCheckerLight : kCheckerDark);
        uint8_t* p = backdrop->pixel(x, y);
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
      }
    }
    return true;
  }
  Image picture;
  if (!loadImage(over, &picture, error)) return false;
  // Premultiplied before scaling, so transparent texels lend no colour.
  premultiplyAlpha(&picture);
  resizeImage(picture, width, height, backdrop);
  return true;
}

void layerOver(Image* picture, const Image& backdrop) {
  for (size_t i = 0; i + 3 < picture->pixels.size(); i += 4) {
    uint8_t* fg = &picture->pixels[i];
    const uint8_t* bg = &backdrop.pixels[i];
    const int keep = 255 - fg[3];
    // Adding 127 rounds the division to nearest: bg 153 with keep 127 adds 76. The cap at 255
    // stops a bright sum from wrapping round in the byte.
    for (int c = 0; c < 3; ++c) fg[c] = static_cast<uint8_t>(std::min(255, fg[c] + (bg[c] * keep + 127) / 255));
    fg[3] = 255;
  }
}

}  // namespace fx::host
