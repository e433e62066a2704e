// Sheet labels come from the plugin (its name, parameter names, display
// texts) and may hold any bytes. The segment font only knows printable ASCII:
// everything else must draw as a '?' per character, never index outside the
// font's tables.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "host/image.h"
#include "host/tool/text_raster.h"

namespace fx::host {
namespace {

const uint8_t kInk[4] = {255, 255, 255, 255};

Image drawn(const std::string& text) {
  Image image;
  image.resize(160, 24);
  std::fill(image.pixels.begin(), image.pixels.end(), 0);
  drawText(&image, 2, 2, text, kInk, 2);
  return image;
}

TEST(TextRasterTest, BytesOutsidePrintableAsciiDrawAsOneQuestionMarkPerCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"two-byte UTF-8", "Gr\xC3\xB6\xC3\x9F" "e", "Gr??e"},
      {"three-byte UTF-8", "12\xE2\x80\xAF%", "12?%"},
      {"degree sign", "90\xC2\xB0", "90?"},
      {"control and delete", "a\x01" "b\x7F", "a?b?"},
      {"lone high byte", "x\xFFy", "x?y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textWidth(c.text, 2), textWidth(c.shown, 2));
    EXPECT_EQ(textHeight(c.text, 2), textHeight(c.shown, 2));
    EXPECT_TRUE(drawn(c.text).pixels == drawn(c.shown).pixels);
  }
}

TEST(TextRasterTest, PrintableTextIsDrawn) {
  const Image blank = drawn("");
  const Image text = drawn("Pixel Size 8.5 px");
  EXPECT_FALSE(text.pixels == blank.pixels);
  EXPECT_GT(textWidth("Pixel Size 8.5 px", 2), textWidth("Pixel", 2));
}

}  // namespace
}  // namespace fx::host
