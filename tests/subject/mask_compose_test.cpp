// Composing the frame mask: the whole-frame mask enlarged, zoom crops over
// it (side by side, overlapping, at the picture's border), search tiles.
#include "subject/mask_compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace fx {
namespace {

constexpr std::int32_t kBaseW = 32, kBaseH = 16;
constexpr std::int32_t kW = kBaseW * kFrameMaskScale, kH = kBaseH * kFrameMaskScale;

using Truth = std::function<bool(float x, float y)>;  // picture coordinates, y up

// A crop's mask as a network that sees `truth` inside the crop would draw it
// (rows from the top).
std::vector<std::uint8_t> cropMask(const CropRect& r, const Truth& truth) {
  std::vector<std::uint8_t> m(static_cast<std::size_t>(kCropSide) * kCropSide);
  for (int y = 0; y < kCropSide; ++y) {
    for (int x = 0; x < kCropSide; ++x) {
      const PicturePoint p = cropToPicture(r, {(x + 0.5f) / kCropSide, 1.0f - (y + 0.5f) / kCropSide});
      m[static_cast<std::size_t>(y) * kCropSide + x] = truth(p.x, p.y) ? 255 : 0;
    }
  }
  return m;
}

// The whole-frame mask (rows from the bottom) of `truth`.
std::vector<std::uint8_t> baseMask(const Truth& truth) {
  std::vector<std::uint8_t> m(kBaseW * kBaseH);
  for (int r = 0; r < kBaseH; ++r)
    for (int x = 0; x < kBaseW; ++x) m[r * kBaseW + x] = truth((x + 0.5f) / kBaseW, (r + 0.5f) / kBaseH) ? 255 : 0;
  return m;
}

// The frame mask's value at picture point (x, y), from the bottom-up bytes.
int valueAt(const std::vector<std::uint8_t>& out, float x, float y) {
  const int col = static_cast<int>(x * kW);
  const int row = static_cast<int>(y * kH);
  return out[static_cast<std::size_t>(row) * kW + col];
}

bool box(float x, float y, float x0, float x1) { return x >= x0 && x < x1 && y >= 0.3f && y < 0.8f; }

TEST(MaskComposer, TheWholeFrameMaskEnlarged) {
  MaskComposer c;
  const auto base = baseMask([](float x, float) { return x < 0.5f; });
  c.begin(base.data(), kBaseW, kBaseH, kW, kH);
  std::vector<std::uint8_t> out(kW * kH);
  c.finish(out.data());
  EXPECT_EQ(valueAt(out, 0.1f, 0.1f), 255);
  EXPECT_EQ(valueAt(out, 0.45f, 0.9f), 255);
  EXPECT_EQ(valueAt(out, 0.55f, 0.5f), 0);
  // Without tiles the search mask is the frame mask, rows from the top.
  for (int row = 0; row < kH; ++row) {
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(c.search()[static_cast<std::size_t>(row) * kW + x], out[static_cast<std::size_t>(kH - 1 - row) * kW + x]);
    }
  }
}

// The frame mask before any crop is the whole-frame mask enlarged
// bilinearly, the edge repeated, whatever the sizes: exactly, byte for byte,
// at twice the size (as the worker composes it) and within a level of the
// rounding at other sizes. The base is noise, so every rounding case shows.
TEST(MaskComposer, TheEnlargedMaskIsBilinearInEveryPixel) {
  struct Size {
    std::int32_t baseW, baseH, w, h, tolerance;
  };
  for (const Size& size : {Size{kBaseW, kBaseH, kW, kH, 0}, Size{256, 144, 512, 288, 0}, Size{2, 2, 4, 4, 0},
                           Size{kBaseW, kBaseH, 3 * kBaseW, 3 * kBaseH, 1}, Size{kBaseW, kBaseH, 40, 24, 1}}) {
    SCOPED_TRACE(::testing::Message() << size.baseW << "x" << size.baseH << " to " << size.w << "x" << size.h);
    std::vector<std::uint8_t> base(static_cast<std::size_t>(size.baseW) * size.baseH);  // rows from the bottom
    std::uint32_t state = 12345;
    for (std::uint8_t& v : base) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<std::uint8_t>(state >> 24);
    }
    const auto at = [&](int x, int row) {
      x = std::clamp(x, 0, size.baseW - 1);
      row = std::clamp(row, 0, size.baseH - 1);
      return static_cast<double>(base[static_cast<std::size_t>(row) * size.baseW + x]);
    };
    MaskComposer c;
    c.begin(base.data(), size.baseW, size.baseH, size.w, size.h);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size.w) * size.h);
    c.finish(out.data());
    int worst = 0;
    for (int row = 0; row < size.h; ++row) {  // from the bottom
      for (int x = 0; x < size.w; ++x) {
        // Pixel centres at + 0.5, in base pixels from the bottom left.
        const double bx = std::clamp((x + 0.5) * size.baseW / size.w - 0.5, 0.0, size.baseW - 1.0);
        const double by = std::clamp((row + 0.5) * size.baseH / size.h - 0.5, 0.0, size.baseH - 1.0);
        const int x0 = static_cast<int>(bx), y0 = static_cast<int>(by);
        const double tx = bx - x0, ty = by - y0;
        const double bottom = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
        const double top = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
        const int expected = static_cast<int>(std::floor(bottom + (top - bottom) * ty + 0.5));
        worst = std::max(worst, std::abs(out[static_cast<std::size_t>(row) * size.w + x] - expected));
      }
    }
    EXPECT_LE(worst, size.tolerance);
  }
}

struct Case {
  const char* name;
  Truth base;                  // what the whole-frame pass saw
  std::vector<CropRect> rects;
  std::vector<Truth> seen;     // what each crop's network saw in it
  std::vector<PictureBox> areas;  // each crop's person area (default: all of the crop)
  std::vector<PictureBox> cores;  // each crop's person box (default: its area)
  std::vector<std::tuple<float, float, int, int>> expect;  // x, y, least, most
};

TEST(MaskComposer, ZoomCrops) {
  const Truth nothing = [](float, float) { return false; };
  const Truth a = [](float x, float y) { return box(x, y, 0.30f, 0.42f); };
  const Truth b = [](float x, float y) { return box(x, y, 0.48f, 0.60f); };
  const Truth both = [&](float x, float y) { return a(x, y) || b(x, y); };
  const Case cases[] = {
      // Two people side by side, each crop seeing its own person and part
      // of the other: both whole, the gap between them empty.
      {"side by side",
       nothing,
       {{0.16f, 0.1f, 0.4f, 0.8f}, {0.34f, 0.1f, 0.4f, 0.8f}},
       {both, both},
       {},
       {},
       {{0.36f, 0.55f, 250, 255}, {0.54f, 0.55f, 250, 255}, {0.59f, 0.55f, 250, 255}, {0.45f, 0.55f, 0, 5}}},
      // Overlapping crops where each network found only its own person: the
      // larger value keeps both.
      {"overlapping, each its own",
       nothing,
       {{0.16f, 0.1f, 0.4f, 0.8f}, {0.34f, 0.1f, 0.4f, 0.8f}},
       {a, b},
       {},
       {},
       {{0.36f, 0.55f, 250, 255}, {0.54f, 0.55f, 250, 255}, {0.45f, 0.55f, 0, 5}}},
      // Each crop keys its own person's area: what a crop takes for a person
      // elsewhere in it (here all of its left part) is left to the
      // whole-frame mask, as is the other person whom no crop of their own
      // keys yet.
      {"own person only",
       b,
       {{0.16f, 0.1f, 0.4f, 0.8f}},
       {[&](float x, float y) { return a(x, y) || x < 0.28f; }},
       {{0.27f, 0.25f, 0.44f, 0.85f}},
       {},
       {{0.36f, 0.55f, 250, 255}, {0.2f, 0.55f, 0, 5}, {0.54f, 0.55f, 250, 255}, {0.45f, 0.55f, 0, 5}}},
      // Inside a crop its mask decides: what the whole-frame pass took for a
      // person there (a stage light) goes; outside any crop it stays.
      {"crop decides inside",
       [](float x, float y) { return box(x, y, 0.30f, 0.42f) || (x > 0.8f && y > 0.6f); },
       {{0.16f, 0.1f, 0.4f, 0.8f}},
       {nothing},
       {},
       {},
       {{0.36f, 0.55f, 0, 5}, {0.92f, 0.8f, 250, 255}}},
      // Beside its own person (outside their box, inside their area) a crop
      // only adds: a newcomer the whole-frame pass keys there, whom the crop
      // framed around the first person does not key, stays whole; inside the
      // person's box what the whole-frame pass took for person (a light
      // behind their shoulder) goes.
      {"beside the person the crop only adds",
       [&](float x, float y) { return b(x, y) || (x > 0.40f && x < 0.44f && y > 0.65f && y < 0.8f); },
       {{0.16f, 0.1f, 0.4f, 0.8f}},
       {[](float x, float y) { return box(x, y, 0.30f, 0.40f); }},
       {{0.16f, 0.1f, 0.56f, 0.9f}},
       {{0.28f, 0.3f, 0.44f, 0.8f}},
       {{0.35f, 0.55f, 250, 255}, {0.50f, 0.55f, 250, 255}, {0.415f, 0.75f, 0, 5}, {0.45f, 0.55f, 0, 5}}},
      // A crop beyond the picture's left edge reaches the edge unfaded; a
      // crop edge inside the picture fades to the whole-frame mask.
      {"picture border",
       [](float x, float y) { return x < 0.02f && y > 0.3f && y < 0.8f; },
       {{-0.1f, 0.1f, 0.4f, 0.8f}},
       {[](float x, float y) { return x < 0.29f && y > 0.3f && y < 0.8f; }},
       {},
       {},
       {{0.005f, 0.55f, 250, 255}, {0.2f, 0.55f, 250, 255}, {0.295f, 0.55f, 0, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskComposer composer;
    const auto base = baseMask(c.base);
    composer.begin(base.data(), kBaseW, kBaseH, kW, kH);
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      const CropRect& r = c.rects[i];
      const PictureBox whole{r.x0, r.y0, r.x0 + r.width, r.y0 + r.height};
      const PictureBox area = i < c.areas.size() ? c.areas[i] : whole;
      composer.addPerson(cropMask(r, c.seen[i]).data(), r, area, i < c.cores.size() ? c.cores[i] : area);
    }
    std::vector<std::uint8_t> out(kW * kH);
    composer.finish(out.data());
    for (const auto& [x, y, least, most] : c.expect) {
      EXPECT_GE(valueAt(out, x, y), least) << x << ", " << y;
      EXPECT_LE(valueAt(out, x, y), most) << x << ", " << y;
    }
  }
}

TEST(MaskComposer, TilesFindPeopleAndKeyThemOnlyWithoutZoom) {
  const CropRect tile{0.0f, 0.0f, 0.5f, 0.8889f};
  const auto tileMask = cropMask(tile, [](float x, float y) { return box(x, y, 0.2f, 0.25f); });
  const auto base = baseMask([](float, float) { return false; });
  for (const bool intoFrame : {false, true}) {
    MaskComposer c;
    c.begin(base.data(), kBaseW, kBaseH, kW, kH);
    c.addTile(tileMask.data(), tile, intoFrame);
    std::vector<std::uint8_t> out(kW * kH);
    c.finish(out.data());
    const std::size_t i = static_cast<std::size_t>((1.0f - 0.55f) * kH) * kW + static_cast<std::size_t>(0.22f * kW);
    EXPECT_EQ(c.search()[i], 255);
    EXPECT_EQ(valueAt(out, 0.22f, 0.55f), intoFrame ? 255 : 0);
  }
}

}  // namespace
}  // namespace fx
