// Face search on crafted network outputs, the face input and the choice of the
// next face region.
#include "subject/face_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace fx {
namespace {

// Cells run row by row, the column counting fastest: 16 x 16 cells with two anchors each fill
// 0..511, then 8 x 8 cells with six each fill 512..895. Anchors of one cell share its centre, so
// indices 0 and 1 expect the same point.
TEST(FaceAnchors, TwoGridsInCellOrder) {
  // The fill of -1 lies outside the grid, so an entry left unwritten cannot pass for a centre.
  std::vector<float> anchors(kFaceAnchorCount * 2, -1.0f);
  models::faceAnchors(anchors.data());
  struct Case {
    int32_t index;
    float x, y;
  };
  const Case cases[] = {
      {0, 0.5f / 16, 0.5f / 16},
      {1, 0.5f / 16, 0.5f / 16},
      {(3 * 16 + 5) * 2 + 1, 5.5f / 16, 3.5f / 16},  // column 5, row 3
      {511, 15.5f / 16, 15.5f / 16},
      {512, 0.5f / 8, 0.5f / 8},
      {512 + (3 * 8 + 5) * 6 + 4, 5.5f / 8, 3.5f / 8},
      {895, 7.5f / 8, 7.5f / 8},
  };
  for (const Case& c : cases) {
    // Exact comparison works because halves divided by 16 or 8 have no rounding error in a float.
    EXPECT_EQ(anchors[2 * c.index], c.x) << c.index;
    EXPECT_EQ(anchors[2 * c.index + 1], c.y) << c.index;
  }
}

// The crop is RGBA with the bottom row first, the input RGB with the top row first. The two marked
// pixels sit in opposite corners, so a missed flip or a mirrored row puts them in the wrong place.
// Their alphas, 17 and 255, must not appear in the input.
TEST(FaceInput, TopOfTheCropFirstMappedToMinusOneToOne) {
  std::vector<std::uint8_t> crop(kFaceCropSize * kFaceCropSize * 4, 0);
  auto pixel = [&](int x, int rowFromBottom) { return &crop[(rowFromBottom * kFaceCropSize + x) * 4]; };
  const std::uint8_t top[4] = {255, 51, 0, 17};
  const std::uint8_t bottom[4] = {0, 204, 255, 255};
  std::copy(top, top + 4, pixel(0, kFaceCropSize - 1));
  std::copy(bottom, bottom + 4, pixel(kFaceCropSize - 1, 0));
  std::vector<float> input(kFaceCropSize * kFaceCropSize * 3, 9.0f);
  fillFaceInput(crop.data(), input.data());
  EXPECT_EQ(input[0], 1.0f);
  // 51 maps to -0.6, and 204 below to 0.6.
  EXPECT_EQ(input[1], 51.0f * 2.0f / 255.0f - 1.0f);
  EXPECT_EQ(input[2], -1.0f);
  const size_t last = input.size() - 3;
  EXPECT_EQ(input[last], -1.0f);
  EXPECT_EQ(input[last + 1], 204.0f * 2.0f / 255.0f - 1.0f);
  EXPECT_EQ(input[last + 2], 1.0f);
  EXPECT_EQ(input[3], -1.0f);  // every other pixel is black
}

// Network outputs with every anchor unlikely, and regressors that would put a
// face far off wherever an anchor wins by mistake.
struct Outputs {
  std::vector<float> scores = std::vector<float>(kFaceAnchorCount, -8.0f);
  std::vector<float> regressors = std::vector<float>(kFaceAnchorCount * kFaceRegressorsPerAnchor, 50.0f);
  std::vector<float> anchors = std::vector<float>(kFaceAnchorCount * 2);

  Outputs() { models::faceAnchors(anchors.data()); }
  // Offsets and sizes are in crop pixels, relative to the anchor's centre. Only the first four
  // regressors are replaced; the anchor's others stay at 50.
  void set(int32_t anchor, float logit, float dx, float dy, float w, float h) {
    scores[anchor] = logit;
    float* g = &regressors[anchor * kFaceRegressorsPerAnchor];
    g[0] = dx;
    g[1] = dy;
    g[2] = w;
    g[3] = h;
  }
  // Starts from a filled-in result, so a search that finds nothing has to clear the old face
  // rather than just leave it.
  SubjectResult search(const FaceRegion& region) const {
    SubjectResult r;
    r.hasFace = true;  // left over from an earlier frame
    r.face[0] = r.face[1] = r.face[2] = r.face[3] = 0.5f;
    r.faceScore = 0.7f;
    searchFace(scores.data(), regressors.data(), anchors.data(), region, r);
    return r;
  }
};

TEST(FaceSearch, NoAnchorAboveOneHalfFindsNoFace) {
  Outputs o;
  o.set(300, 0.0f, 0, 0, 20, 20);  // exactly one half is not above it
  const SubjectResult r = o.search(FaceRegion{});
  EXPECT_FALSE(r.hasFace);
  for (float v : r.face) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(r.faceScore, 0.0f);
}

TEST(FaceSearch, AnchorAndRegressorsMapThroughTheRegionToPictureCoordinates) {
  Outputs o;
  // Anchor 627: second grid, column 3, row 2, centre (0.4375, 0.3125).
  const int32_t anchor = 512 + (2 * 8 + 3) * 6 + 1;
  // In crop fractions of 128 pixels, the centre moves by (0.1, -0.05) to (0.5375, 0.2625), and the
  // box is 0.25 wide and 0.5 high.
  o.set(anchor, 2.0f, 12.8f, -6.4f, 32.0f, 64.0f);
  // It has the lower index and is above one half too (about 0.73), so taking the first face
  // instead of the best would pick it.
  o.set(100, 1.0f, 0, 0, 10, 10);  // also a face, less likely
  const FaceRegion region{0.2f, 0.5f, 0.3f, 0.4f};
  const SubjectResult r = o.search(region);
  ASSERT_TRUE(r.hasFace);
  EXPECT_FLOAT_EQ(r.faceScore, 0.880797078f);  // 1 / (1 + e^-2)
  // Crop box: x 0.4125..0.6625, y 0.0125 (top) .. 0.5125 (bottom), y down.
  EXPECT_NEAR(r.face[0], 0.2f + 0.3f * 0.4125f, 1e-6f);
  // The y axis flips here: the crop's lower edge, 0.5125 from the top, becomes the box's lower y,
  // 0.5 + 0.4 * 0.4875 = 0.695.
  EXPECT_NEAR(r.face[1], 0.5f + 0.4f * (1.0f - 0.5125f), 1e-6f);
  EXPECT_NEAR(r.face[2], 0.2f + 0.3f * 0.6625f, 1e-6f);
  EXPECT_NEAR(r.face[3], 0.5f + 0.4f * (1.0f - 0.0125f), 1e-6f);
}

// The choice is made on the probability, not the logit: comparing 17 with 20 directly would pick
// anchor 700.
TEST(FaceSearch, EqualBestScoresKeepTheLowerAnchor) {
  struct Case {
    const char* name;
    float lowLogit, highLogit;  // of anchors 300 and 700
  };
  // 17 and 20 are different logits but the same probability in float32 (1).
  const Case cases[] = {{"same logit", 3.0f, 3.0f}, {"same float32 probability", 17.0f, 20.0f}};
  for (const Case& c : cases) {
    Outputs o;
    o.set(300, c.lowLogit, 0, 0, 16, 16);
    o.set(700, c.highLogit, 0, 0, 64, 64);
    // With the whole picture as region, crop and picture coordinates differ only in the direction
    // of y.
    const SubjectResult r = o.search(FaceRegion{0.0f, 0.0f, 1.0f, 1.0f});
    ASSERT_TRUE(r.hasFace) << c.name;
    // Anchor 300 (first grid, column 6, row 9) with a 16-pixel box.
    EXPECT_NEAR(r.face[0], 6.5f / 16 - 1.0f / 16, 1e-6f) << c.name;
    EXPECT_NEAR(r.face[2], 6.5f / 16 + 1.0f / 16, 1e-6f) << c.name;
    EXPECT_NEAR(r.face[3], 1.0f - (9.5f / 16 - 1.0f / 16), 1e-6f) << c.name;
  }
}

TEST(NextFaceRegion, FollowsTheFaceOrTheHeadAndStaysSquareInPixels) {
  const float wide = 16.0f / 9.0f;
  struct Case {
    const char* name;
    bool hasFace;
    float face[4];
    float head[3];
    float aspect;
    FaceRegion expected;
  };
  // The side, as a fraction of the picture's height, is 2.1 times the face's height (0.12 gives
  // 0.252) or 4.2 times head[2] (0.06 gives 0.252), kept within 0.06..1. The width is the side
  // divided by the aspect, which counts as at least 0.1: the narrow picture gets 0.42 / 0.1 = 4.2,
  // not 8.4. The region stays centred and may reach past the picture, as the large face's y0 of
  // -0.1 shows.
  const Case cases[] = {
      {"face of normal size", true, {0.4f, 0.5f, 0.5f, 0.62f}, {0.1f, 0.1f, 0.2f}, 1.0f,
       {0.45f - 0.126f, 0.56f - 0.126f, 0.252f, 0.252f}},
      {"small face", true, {0.4f, 0.5f, 0.41f, 0.515f}, {0.1f, 0.1f, 0.2f}, wide,
       {0.405f - 0.016875f, 0.5075f - 0.03f, 0.03375f, 0.06f}},
      {"large face", true, {0.2f, 0.1f, 0.8f, 0.7f}, {0.1f, 0.1f, 0.2f}, wide,
       {0.5f - 0.28125f, 0.4f - 0.5f, 0.5625f, 1.0f}},
      {"no face: head", false, {0, 0, 0, 0}, {0.5f, 0.7f, 0.06f}, wide,
       {0.5f - 0.070875f, 0.7f - 0.126f, 0.14175f, 0.252f}},
      {"tiny head", false, {0, 0, 0, 0}, {0.3f, 0.6f, 0.01f}, 1.0f, {0.27f, 0.57f, 0.06f, 0.06f}},
      {"narrow picture", false, {0, 0, 0, 0}, {0.5f, 0.5f, 0.1f}, 0.05f, {0.5f - 2.1f, 0.5f - 0.21f, 4.2f, 0.42f}},
  };
  for (const Case& c : cases) {
    SubjectResult r;
    r.hasPerson = true;
    r.hasFace = c.hasFace;
    std::copy(c.face, c.face + 4, r.face);
    std::copy(c.head, c.head + 3, r.head);
    // Stale values that match no case, so each field must be rewritten.
    FaceRegion region{0.9f, 0.9f, 0.9f, 0.9f};
    nextFaceRegion(r, c.aspect, region);
    EXPECT_NEAR(region.x0, c.expected.x0, 1e-6f) << c.name;
    EXPECT_NEAR(region.y0, c.expected.y0, 1e-6f) << c.name;
    EXPECT_NEAR(region.width, c.expected.width, 1e-6f) << c.name;
    EXPECT_NEAR(region.height, c.expected.height, 1e-6f) << c.name;
  }
}

// The person flag is decisive: a face still marked as found does not move the region without it.
TEST(NextFaceRegion, NoPersonLeavesTheRegionAsItWas) {
  SubjectResult r;  // no person, default head
  r.hasFace = true;
  r.face[0] = 0.1f, r.face[1] = 0.1f, r.face[2] = 0.3f, r.face[3] = 0.3f;
  FaceRegion region{0.11f, 0.22f, 0.33f, 0.44f};
  nextFaceRegion(r, 1.0f, region);
  EXPECT_EQ(region.x0, 0.11f);
  EXPECT_EQ(region.y0, 0.22f);
  EXPECT_EQ(region.width, 0.33f);
  EXPECT_EQ(region.height, 0.44f);
}

}  // namespace
}  // namespace fx
