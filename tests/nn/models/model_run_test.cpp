// The built-in networks on real pictures, through fx::Network, against the
// outputs of the independent PyTorch reference (tools/reference_torch.py,
// golden files in data/) and against what the pictures plainly show.
//
// Tolerances. The engine and the reference compute the same operations in
// float32 but add the products of convolutions and pools in different orders,
// so their results differ by rounding only. Running the reference in float32
// and in float64 bounds one side's rounding: masks moved by at most 2.4e-5,
// face outputs by at most 2.3e-5 relative to max(1, |v|) (regressors reach 160
// pixels, score logits 100). Engine and reference each carry such an error,
// and the measured differences between them are 5.5e-5 (masks) and 3.2e-5
// relative (face). The tolerances leave room above that: 2e-4 absolute for
// masks (plus the 16-bit storage step of the golden masks) and 1e-4 relative
// to max(1, |v|) for face outputs. A wrong padding, weight layout or operand
// order moves outputs by 1e-2 or more.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "model_inputs.h"
#include "nn/models/face_anchors.h"
#include "nn/models/models.h"
#include "nn/network.h"

namespace {

using fx::test::Picture;

constexpr float kMaskTolerance = 2e-4f + 0.5f / 65535.0f;
constexpr float kFaceTolerance = 1e-4f;

struct Box {
  int x0, y0, x1, y1;  // pixels, x1 and y1 exclusive, row 0 at the top
};

const Picture& picture(const std::string& name) {
  static const Picture astronaut = fx::test::loadPicture(fx::test::sourcePath("assets/demo.png"));
  static const Picture rocket = fx::test::loadPicture(fx::test::sourcePath("tests/data/rocket.png"));
  return name == "astronaut" ? astronaut : rocket;
}

std::string goldenPath(const std::string& file) {
  return fx::test::sourcePath("tests/nn/models/data/" + file);
}

// Runs a loaded network on `input` and returns a copy of one output tensor.
std::vector<float> runNetwork(fx::Network& net, const std::vector<float>& input, int32_t output) {
  EXPECT_EQ(net.bufferSize(net.inputIndex()), input.size());
  std::memcpy(net.buffer(net.inputIndex()), input.data(), input.size() * sizeof(float));
  net.run();
  const float* out = net.buffer(output);
  return std::vector<float>(out, out + net.bufferSize(output));
}

float fractionAbove(const std::vector<float>& mask, int width, const Box& b, float threshold) {
  int above = 0;
  for (int y = b.y0; y < b.y1; ++y) {
    for (int x = b.x0; x < b.x1; ++x) {
      above += mask[y * width + x] > threshold;
    }
  }
  return static_cast<float>(above) / ((b.x1 - b.x0) * (b.y1 - b.y0));
}

float maxIn(const std::vector<float>& mask, int width, const Box& b) {
  float m = 0.0f;
  for (int y = b.y0; y < b.y1; ++y) {
    for (int x = b.x0; x < b.x1; ++x) {
      m = std::max(m, mask[y * width + x]);
    }
  }
  return m;
}

struct MaskCase {
  const char* name;
  const fx::ModelDesc* desc;
  const char* picture;
  int rows;  // rows of the picture fed to the model
  const char* golden;
};

const MaskCase kMaskCases[] = {
    {"SquareAstronaut", &fx::models::segmentationSquare, "astronaut", 256, "square_astronaut.png"},
    {"SquareRocket", &fx::models::segmentationSquare, "rocket", 256, "square_rocket.png"},
    {"WideAstronaut", &fx::models::segmentationWide, "astronaut", 144, "wide_astronaut.png"},
    {"WideRocket", &fx::models::segmentationWide, "rocket", 144, "wide_rocket.png"},
};

void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << c.name;
}

class SegmentationRun : public ::testing::TestWithParam<MaskCase> {
 protected:
  void SetUp() override {
    const MaskCase& c = GetParam();
    const Picture& p = picture(c.picture);
    ASSERT_EQ(p.width, 256) << "test picture missing: " << c.picture;
    ASSERT_EQ(p.height, 256);
    ASSERT_TRUE(net_.load(*c.desc));
    mask_ = runNetwork(net_, fx::test::segmentationInput(p, c.rows), net_.outputIndex());
    ASSERT_EQ(mask_.size(), static_cast<size_t>(c.rows) * 256);
  }

  fx::Network net_;
  std::vector<float> mask_;
};

TEST_P(SegmentationRun, MatchesReference) {
  int w = 0, h = 0;
  const std::vector<float> golden = fx::test::loadMask16(goldenPath(GetParam().golden), w, h);
  ASSERT_EQ(w, 256) << "golden mask missing: " << GetParam().golden;
  ASSERT_EQ(static_cast<size_t>(w) * h, mask_.size());
  float worst = 0.0f;
  size_t worstAt = 0;
  for (size_t i = 0; i < mask_.size(); ++i) {
    const float d = std::fabs(mask_[i] - golden[i]);
    if (!(d <= worst)) {  // also catches NaN
      worst = d;
      worstAt = i;
    }
  }
  EXPECT_LE(worst, kMaskTolerance) << "at row " << worstAt / 256 << ", column " << worstAt % 256;
}

TEST_P(SegmentationRun, ValuesAreProbabilities) {
  for (size_t i = 0; i < mask_.size(); ++i) {
    ASSERT_TRUE(mask_[i] >= 0.0f && mask_[i] <= 1.0f) << "value " << mask_[i] << " at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, SegmentationRun, ::testing::ValuesIn(kMaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Person boxes measured by hand on the demo portrait (256x256): the head
// without the hair's outline, the suit below the helmet ring, and the two top
// corners, which show a flag and a shuttle model.
const Box kHead = {85, 15, 145, 85};
const Box kTopLeft = {0, 0, 24, 24};
const Box kTopRight = {232, 0, 256, 24};

TEST(SegmentationOnPortrait, SquareMaskIsPersonShaped) {
  fx::Network net;
  ASSERT_TRUE(net.load(fx::models::segmentationSquare));
  const auto mask = runNetwork(net, fx::test::segmentationInput(picture("astronaut"), 256), net.outputIndex());
  EXPECT_GT(fractionAbove(mask, 256, kHead, 0.5f), 0.8f);
  EXPECT_GT(fractionAbove(mask, 256, Box{30, 110, 130, 250}, 0.5f), 0.95f);
  EXPECT_LT(maxIn(mask, 256, kTopLeft), 0.1f);
  EXPECT_LT(maxIn(mask, 256, kTopRight), 0.1f);
}

TEST(SegmentationOnPortrait, WideMaskIsPersonShaped) {
  fx::Network net;
  ASSERT_TRUE(net.load(fx::models::segmentationWide));
  const auto mask = runNetwork(net, fx::test::segmentationInput(picture("astronaut"), 144), net.outputIndex());
  EXPECT_GT(fractionAbove(mask, 256, kHead, 0.5f), 0.8f);
  EXPECT_GT(fractionAbove(mask, 256, Box{30, 110, 130, 144}, 0.5f), 0.9f);
  EXPECT_LT(maxIn(mask, 256, kTopLeft), 0.1f);
  EXPECT_LT(maxIn(mask, 256, kTopRight), 0.1f);
}

// The rocket picture shows no person: at most 1 % of the picture may be
// above 0.5, for either model.
TEST(SegmentationWithoutPerson, NoPersonRegion) {
  for (const auto* desc : {&fx::models::segmentationSquare, &fx::models::segmentationWide}) {
    fx::Network net;
    ASSERT_TRUE(net.load(*desc));
    const int rows = desc->tensors[desc->input].h;
    const auto mask = runNetwork(net, fx::test::segmentationInput(picture("rocket"), rows), net.outputIndex());
    EXPECT_LE(fractionAbove(mask, 256, Box{0, 0, 256, rows}, 0.5f), 0.01f) << rows << " rows";
  }
}

// ---------------------------------------------------------------------------
// Face detection

constexpr int kAnchors = fx::models::kFaceAnchorCount;
constexpr float kFaceInputSize = 128.0f;

float sigmoid(float x) {
  return 1.0f / (1.0f + std::exp(-x));
}

struct FaceRun {
  std::vector<float> regressors;  // 896 x 16
  std::vector<float> scores;      // 896 logits
};

FaceRun runFace(const std::string& pictureName) {
  fx::Network net;
  FaceRun r;
  if (!net.load(fx::models::faceDetection)) {
    ADD_FAILURE() << "face model did not load";
    return r;
  }
  EXPECT_EQ(net.outputIndex(), 90);
  EXPECT_EQ(net.output2Index(), 89);
  r.regressors = runNetwork(net, fx::test::faceInput(picture(pictureName)), net.outputIndex());
  const float* s = net.buffer(net.output2Index());
  r.scores.assign(s, s + net.bufferSize(net.output2Index()));
  return r;
}

class FaceDetectionRun : public ::testing::TestWithParam<const char*> {};

TEST_P(FaceDetectionRun, MatchesReference) {
  const FaceRun r = runFace(GetParam());
  ASSERT_EQ(r.regressors.size(), static_cast<size_t>(kAnchors) * 16);
  ASSERT_EQ(r.scores.size(), static_cast<size_t>(kAnchors));
  const std::vector<float> golden = fx::test::loadFloats(goldenPath(std::string("face_") + GetParam() + ".f32"));
  ASSERT_EQ(golden.size(), static_cast<size_t>(kAnchors) * 17) << "golden face outputs missing";
  for (size_t i = 0; i < golden.size(); ++i) {
    const float ours = i < r.regressors.size() ? r.regressors[i] : r.scores[i - r.regressors.size()];
    const float bound = kFaceTolerance * std::max(1.0f, std::fabs(golden[i]));
    ASSERT_LE(std::fabs(ours - golden[i]), bound)
        << (i < r.regressors.size() ? "regressor " : "score ") << i << ": " << ours << " vs " << golden[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FaceDetectionRun, ::testing::Values("astronaut", "rocket"));

// The face of the demo portrait, measured by hand in the 128x128 model input:
// forehead to chin, ear to ear.
const Box kFace = {44, 14, 72, 50};

TEST(FaceDetectionOnPortrait, FindsTheFace) {
  const FaceRun r = runFace("astronaut");
  ASSERT_EQ(r.scores.size(), static_cast<size_t>(kAnchors));
  const int best = static_cast<int>(std::max_element(r.scores.begin(), r.scores.end()) - r.scores.begin());
  EXPECT_GT(sigmoid(r.scores[best]), 0.5f);
  const fx::models::FaceAnchor anchor = fx::models::faceAnchor(best);
  const float cx = anchor.x * kFaceInputSize;
  const float cy = anchor.y * kFaceInputSize;
  EXPECT_TRUE(cx >= kFace.x0 && cx < kFace.x1 && cy >= kFace.y0 && cy < kFace.y1)
      << "best anchor " << best << " centred at " << cx << ", " << cy;
  // The regressed box centre (anchor centre plus the first two values) and
  // its size (values 2 and 3) describe the same face.
  const float* box = &r.regressors[best * 16];
  EXPECT_TRUE(cx + box[0] >= kFace.x0 && cx + box[0] < kFace.x1 && cy + box[1] >= kFace.y0 && cy + box[1] < kFace.y1)
      << "box centre " << cx + box[0] << ", " << cy + box[1];
  EXPECT_GT(box[2], 15.0f);
  EXPECT_LT(box[2], 45.0f);
}

TEST(FaceDetectionWithoutPerson, NoConfidentAnchor) {
  const FaceRun r = runFace("rocket");
  ASSERT_EQ(r.scores.size(), static_cast<size_t>(kAnchors));
  EXPECT_LT(sigmoid(*std::max_element(r.scores.begin(), r.scores.end())), 0.5f);
}

// Output order: the face head's tables, fed crafted score and regressor maps
// in which every value names its grid, cell row, cell column, anchor and
// channel, must put the anchors where the decoder expects them, and the anchor
// table (fx::models::faceAnchors) must give each output row the centre of the
// cell it comes from.
TEST(FaceDetectionOutputOrder, AnchorsFollowGridCellAndSlot) {
  const fx::ModelDesc& face = fx::models::faceDetection;
  // Only the head: the four reshapes and two joins, over the full tensor table.
  fx::ModelDesc head = face;
  head.ops = face.ops + 84;
  head.opCount = 6;
  fx::Network net;
  ASSERT_TRUE(net.load(head));
  auto label = [](int grid, int row, int col, int slot, int channel) {
    return static_cast<float>(grid * 100000 + row * 10000 + col * 1000 + slot * 100 + channel);
  };
  // Tensors 81/83: 16x16 grid (2 anchors); 82/84: 8x8 grid (6 anchors).
  const struct {
    int tensor, grid, size, slots, channels;
  } maps[] = {{81, 1, 16, 2, 1}, {82, 2, 8, 6, 1}, {83, 1, 16, 2, 16}, {84, 2, 8, 6, 16}};
  for (const auto& m : maps) {
    ASSERT_EQ(net.bufferSize(m.tensor), static_cast<size_t>(m.size * m.size * m.slots * m.channels));
    float* b = net.buffer(m.tensor);
    for (int y = 0; y < m.size; ++y) {
      for (int x = 0; x < m.size; ++x) {
        for (int s = 0; s < m.slots; ++s) {
          for (int k = 0; k < m.channels; ++k) {
            *b++ = label(m.grid, y, x, s, k);
          }
        }
      }
    }
  }
  net.run();
  const float* scores = net.buffer(net.output2Index());
  const float* regressors = net.buffer(net.outputIndex());
  const struct {
    int anchor, grid, row, col, slot;
  } expected[] = {
      {0, 1, 0, 0, 0},   {1, 1, 0, 0, 1},   {2, 1, 0, 1, 0},   {511, 1, 15, 15, 1},
      {512, 2, 0, 0, 0}, {518, 2, 0, 1, 0}, {895, 2, 7, 7, 5},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(scores[e.anchor], label(e.grid, e.row, e.col, e.slot, 0)) << "score of anchor " << e.anchor;
    for (int k : {0, 3, 15}) {
      EXPECT_EQ(regressors[e.anchor * 16 + k], label(e.grid, e.row, e.col, e.slot, k))
          << "regressor " << k << " of anchor " << e.anchor;
    }
  }

  std::vector<float> table(2 * kAnchors + 1, -1.0f);  // one guard value behind the table
  fx::models::faceAnchors(table.data());
  EXPECT_EQ(table.back(), -1.0f) << "faceAnchors wrote past its table";
  int anchor = 0;
  for (const auto& m : {maps[0], maps[1]}) {  // the score maps, in output order
    for (int y = 0; y < m.size; ++y) {
      for (int x = 0; x < m.size; ++x) {
        for (int s = 0; s < m.slots; ++s, ++anchor) {
          ASSERT_LT(anchor, kAnchors);
          ASSERT_EQ(scores[anchor], label(m.grid, y, x, s, 0)) << "score of anchor " << anchor;
          const float cx = (x + 0.5f) / m.size;
          const float cy = (y + 0.5f) / m.size;
          EXPECT_EQ(table[2 * anchor], cx) << "anchor " << anchor;
          EXPECT_EQ(table[2 * anchor + 1], cy) << "anchor " << anchor;
          EXPECT_EQ(fx::models::faceAnchor(anchor).x, cx) << "anchor " << anchor;
          EXPECT_EQ(fx::models::faceAnchor(anchor).y, cy) << "anchor " << anchor;
        }
      }
    }
  }
  EXPECT_EQ(anchor, kAnchors);
}

// ---------------------------------------------------------------------------
// Kernel variants: each vectorised variant, forced, gives every output of the
// three networks on both pictures bit for bit as the scalar kernels do.

struct NetworkInput {
  const char* name;
  const fx::ModelDesc* desc;
  const char* picture;
};

const NetworkInput kNetworkInputs[] = {
    {"square", &fx::models::segmentationSquare, "astronaut"}, {"square", &fx::models::segmentationSquare, "rocket"},
    {"wide", &fx::models::segmentationWide, "astronaut"},     {"wide", &fx::models::segmentationWide, "rocket"},
    {"face", &fx::models::faceDetection, "astronaut"},        {"face", &fx::models::faceDetection, "rocket"},
};

// Both outputs of one network run in `path`, one after the other.
std::vector<float> runVariant(const NetworkInput& c, fx::KernelPath path) {
  fx::Network net;
  if (!net.load(*c.desc)) {
    ADD_FAILURE() << c.name << " did not load";
    return {};
  }
  const Picture& p = picture(c.picture);
  const std::vector<float> input = c.desc == &fx::models::faceDetection
                                       ? fx::test::faceInput(p)
                                       : fx::test::segmentationInput(p, c.desc->tensors[c.desc->input].h);
  EXPECT_EQ(net.bufferSize(net.inputIndex()), input.size());
  std::memcpy(net.buffer(net.inputIndex()), input.data(), input.size() * sizeof(float));
  net.run(path);
  std::vector<float> out;
  for (int32_t t : {net.outputIndex(), net.output2Index()}) {
    out.insert(out.end(), net.buffer(t), net.buffer(t) + net.bufferSize(t));
  }
  return out;
}

struct VariantCase {
  const char* name;
  fx::KernelPath path;
};

const VariantCase kVariants[] = {
    {"Sse2", fx::KernelPath::Sse2}, {"Avx2", fx::KernelPath::Avx2}, {"Avx512", fx::KernelPath::Avx512}};

class ForcedVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ForcedVariant, EqualsScalarOnEveryNetworkAndPicture) {
  if (!fx::kernelPathSupported(GetParam().path)) {
    GTEST_SKIP() << "this CPU or build cannot run the " << GetParam().name << " kernels";
  }
  static std::vector<std::vector<float>> scalar;  // computed once for all variants
  if (scalar.empty()) {
    for (const NetworkInput& c : kNetworkInputs) scalar.push_back(runVariant(c, fx::KernelPath::Scalar));
  }
  for (size_t i = 0; i < sizeof kNetworkInputs / sizeof kNetworkInputs[0]; ++i) {
    const NetworkInput& c = kNetworkInputs[i];
    const std::vector<float> vec = runVariant(c, GetParam().path);
    ASSERT_EQ(vec.size(), scalar[i].size()) << c.name << " on " << c.picture;
    for (size_t k = 0; k < vec.size(); ++k) {
      uint32_t a, b;
      std::memcpy(&a, &vec[k], 4);
      std::memcpy(&b, &scalar[i][k], 4);
      ASSERT_EQ(a, b) << c.name << " on " << c.picture << ", output value " << k << ": " << vec[k] << " vs "
                      << scalar[i][k];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, ForcedVariant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

}  // namespace
