// fxhost analyze as a user runs it: the framework's analysis on the demo
// picture (a person) and the rocket picture (none), its JSON lines read back
// with a strict reader, the pictures it dumps, and the overlay it draws.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/image.h"
#include "tests/host/fxhost_run.h"

namespace fx::host {
namespace {

using Json = nlohmann::json;
using test::RunResult;
using test::runFxhost;
using test::tempPath;

const char* const kRocketPicture = FX_TEST_DATA "/rocket.png";

// Width, height, bit depth and colour type (0 grey, 6 RGBA) from a PNG's
// header, which must open the file.
struct PngHeader {
  int width = 0, height = 0, depth = 0, colourType = -1;
};

bool readPngHeader(const std::string& path, PngHeader* header) {
  const std::string bytes = test::readFile(path);
  if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return false;
  auto be32 = [&](size_t at) {
    int v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  header->width = be32(16);
  header->height = be32(20);
  header->depth = static_cast<unsigned char>(bytes[24]);
  header->colourType = static_cast<unsigned char>(bytes[25]);
  return true;
}

std::string numbered(const std::string& dir, const char* stem, long number) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s-%04ld.png", stem, number);
  return dir + name;
}

// Parses one JSON value filling the whole text; false (error says why) for
// anything malformed, and for an object with a key twice, which the library
// would otherwise take silently.
bool parseJson(const std::string& text, Json* value, std::string* error) {
  std::vector<std::set<std::string>> keys;  // of each object being read
  std::string duplicate;
  const Json::parser_callback_t noteKeys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == Json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      duplicate = parsed.get<std::string>();
    return true;
  };
  try {
    *value = Json::parse(text, noteKeys);
  } catch (const Json::parse_error& e) {
    *error = e.what();
    return false;
  }
  if (!duplicate.empty()) {
    *error = "key \"" + duplicate + "\" twice";
    return false;
  }
  return true;
}

// Every line of a JSON-lines file, parsed; empty lines are refused.
bool readJsonLines(const std::string& path, std::vector<Json>* lines, std::string* error) {
  std::istringstream in(test::readFile(path));
  lines->clear();
  for (std::string line; std::getline(in, line);) {
    Json v;
    if (!parseJson(line, &v, error)) {
      *error += " in line " + std::to_string(lines->size() + 1) + ": " + line;
      return false;
    }
    lines->push_back(std::move(v));
  }
  return true;
}

bool isNumberArray(const Json& v, size_t length) {
  if (!v.is_array() || v.size() != length) return false;
  for (const Json& item : v)
    if (!item.is_number()) return false;
  return true;
}

// The fields of fx::SubjectResult (and of fx::SubjectState with valid and
// time), under exactly their names, each of its type, and nothing else.
void expectSubjectFields(const Json& v, bool state) {
  ASSERT_TRUE(v.is_object());
  const char* flags[] = {"hasPerson", "hasFace", "inputHasAlpha"};
  const std::pair<const char*, size_t> arrays[] = {{"box", 4}, {"head", 3}, {"face", 4}, {"personLum", 3}, {"frameLum", 3}};
  const char* numbers[] = {"faceScore", "coverage", "maskMotion"};
  size_t expected = 11;
  for (const char* f : flags) {
    ASSERT_TRUE(v.contains(f)) << f;
    EXPECT_TRUE(v[f].is_boolean()) << f;
  }
  for (const auto& [name, length] : arrays) {
    ASSERT_TRUE(v.contains(name)) << name;
    EXPECT_TRUE(isNumberArray(v[name], length)) << name;
  }
  for (const char* n : numbers) {
    ASSERT_TRUE(v.contains(n)) << n;
    EXPECT_TRUE(v[n].is_number()) << n;
  }
  if (state) {
    expected += 2;
    ASSERT_TRUE(v.contains("valid"));
    EXPECT_TRUE(v["valid"].is_boolean());
    ASSERT_TRUE(v.contains("time"));
    EXPECT_TRUE(v["time"].is_number());
  }
  EXPECT_EQ(v.size(), expected) << "fields beyond the record's";
}

// Result fields equal between two objects (the first take-over copies the
// result whole into the state).
void expectSameResultFields(const Json& a, const Json& b) {
  for (const char* f : {"hasPerson", "hasFace", "inputHasAlpha"}) EXPECT_EQ(a[f].get<bool>(), b[f].get<bool>()) << f;
  for (const char* n : {"faceScore", "coverage", "maskMotion"}) EXPECT_EQ(a[n].get<double>(), b[n].get<double>()) << n;
  for (const char* name : {"box", "head", "face", "personLum", "frameLum"})
    for (size_t i = 0; i < a[name].size(); ++i) EXPECT_EQ(a[name][i].get<double>(), b[name][i].get<double>()) << name;
}

size_t significantDigits(const std::string& number) {
  size_t digits = 0;
  bool leading = true;
  for (char c : number) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (c == '0' && leading) continue;
    leading = false;
    ++digits;
  }
  return digits;
}

double luma(const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// Same picture with its rows in the opposite order.
Image flipped(const Image& image) {
  Image out = image;
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  flipRows(out.pixels.data(), out.width, out.height, row.data());
  return out;
}

bool loadPicture(const std::string& path, Image* image) {
  std::string error;
  return loadImage(path, image, &error);
}

// Of the overlay's pixels where the refined mask is fully off, the share
// darkened to at most half the input's luma; where fully on, the share that
// keeps at least 60 % of it.
struct OverlayShares {
  double background = 0.0, person = 0.0;
  long backgroundPixels = 0, personPixels = 0;
};

// Pixels under the drawn box, head ring and face box (and their labels) are
// left out by `drawn`.
OverlayShares overlayShares(const Image& input, const Image& overlay, const Image& mask,
                            const std::function<bool(int, int)>& drawn) {
  OverlayShares s;
  long darkened = 0, kept = 0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      if (drawn(x, y)) continue;
      const int m = mask.pixel(x, y)[0];
      const double in = luma(input.pixel(x, y)), out = luma(overlay.pixel(x, y));
      if (m == 0) {
        ++s.backgroundPixels;
        if (out <= 0.5 * in + 1.0) ++darkened;
      } else if (m == 255) {
        ++s.personPixels;
        if (out >= 0.6 * in) ++kept;
      }
    }
  }
  s.background = s.backgroundPixels ? static_cast<double>(darkened) / s.backgroundPixels : 0.0;
  s.person = s.personPixels ? static_cast<double>(kept) / s.personPixels : 0.0;
  return s;
}

TEST(JsonReader, AcceptsJsonAndRefusesWhatIsNot) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"a": [1, -2.5e3, 0.125], "b": {"c": true, "d": false, "e": null}, "f": "x\"y"})", true},
      {"  [ ]  ", true},
      {R"({"a": 1,})", false},       // trailing comma
      {R"({"a": 1 "b": 2})", false}, // missing comma
      {R"({"a": nan})", false},
      {R"({"a": 01})", false},
      {R"({"a": .5})", false},
      {R"({"a": 1} x)", false},      // text after the value
      {R"({"a": 1, "a": 2})", false},
      {R"({"a": [1, 2)", false},
      {"", false},
  };
  for (const auto& [text, good] : cases) {
    Json v;
    std::string error;
    EXPECT_EQ(parseJson(text, &v, &error), good) << text;
  }
}

TEST(FxhostAnalyze, DemoPictureJsonDumpAndOverlay) {
  const std::string json = tempPath("analyze_demo.jsonl"), out = tempPath("analyze_demo.png");
  const std::string dump = tempPath("analyze_demo_dump");
  std::filesystem::remove_all(dump);
  // --face twice is the same as once.
  const RunResult r = runFxhost({"analyze", "--face", "--json", json, "--dump", dump, "--out", out, "--face"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("results taken over"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("analysed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("latency"), std::string::npos) << r.err;

  std::vector<Json> lines;
  std::string error;
  ASSERT_TRUE(readJsonLines(json, &lines, &error)) << error;
  // A still runs until three results were taken over.
  ASSERT_GE(lines.size(), 3u);
  long lastFrame = -1;
  double lastK = -1.0, lastTime = -1.0;
  bool sawFace = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const Json& line = lines[i];
    ASSERT_TRUE(line.is_object());
    for (const char* key : {"frame", "analysisFrame", "time", "analysis", "result", "state"}) ASSERT_TRUE(line.contains(key)) << key;
    EXPECT_EQ(line.size(), 6u);
    expectSubjectFields(line["result"], false);
    expectSubjectFields(line["state"], true);
    const long frame = std::lround(line["frame"].get<double>());
    const double k = line["analysisFrame"].get<double>(), time = line["time"].get<double>();
    EXPECT_GT(frame, lastFrame);
    EXPECT_GT(k, lastK);
    EXPECT_GT(time, lastTime);
    // Frames are paced at 30 per second: frame F is drawn no earlier than F/30 s.
    EXPECT_GE(time, frame / 30.0 - 1e-6);
    EXPECT_GE(significantDigits(line["time"].dump()), 7u) << line["time"].dump();
    ASSERT_TRUE(isNumberArray(line["analysis"], 2));
    EXPECT_EQ(line["analysis"][0].get<double>(), 256);  // a square picture: the square network
    EXPECT_EQ(line["analysis"][1].get<double>(), 256);
    const Json& result = line["result"];
    const Json& state = line["state"];
    EXPECT_TRUE(result["hasPerson"].get<bool>());
    EXPECT_GT(result["coverage"].get<double>(), 0.3);
    EXPECT_TRUE(state["valid"].get<bool>());
    EXPECT_EQ(state["time"].get<double>(), time);
    if (i == 0) {
      EXPECT_EQ(k, 0.0);
      expectSameResultFields(result, state);
    }
    if (result["hasFace"].get<bool>()) {
      sawFace = true;
      const auto& face = result["face"];
      const auto& box = result["box"];
      EXPECT_GT(result["faceScore"].get<double>(), 0.5);
      EXPECT_GE(face[0].get<double>(), box[0].get<double>());
      EXPECT_GE(face[1].get<double>(), box[1].get<double>());
      EXPECT_LE(face[2].get<double>(), box[2].get<double>());
      EXPECT_LE(face[3].get<double>(), box[3].get<double>());
    }
    lastFrame = frame;
    lastK = k;
    lastTime = time;

    // The dump holds the result's mask and the refined mask of the frame.
    PngHeader header;
    ASSERT_TRUE(readPngHeader(numbered(dump, "mask", std::lround(k)), &header));
    EXPECT_EQ(header.width, 256);
    EXPECT_EQ(header.height, 256);
    EXPECT_EQ(header.depth, 8);
    EXPECT_EQ(header.colourType, 0);
    ASSERT_TRUE(readPngHeader(numbered(dump, "refined", frame), &header));
    EXPECT_EQ(header.width, 256);
    EXPECT_EQ(header.height, 256);
    EXPECT_EQ(header.colourType, 0);
  }
  EXPECT_TRUE(sawFace) << "no face found with --face";

  // Every handed-over frame up to the last taken over has its analysis
  // image; the face crops are 128x128 RGBA and belong to such a frame.
  for (long k = 0; k <= std::lround(lastK); ++k) {
    PngHeader header;
    ASSERT_TRUE(readPngHeader(numbered(dump, "analysis", k), &header)) << k;
    EXPECT_EQ(header.width, 256);
    EXPECT_EQ(header.height, 256);
    EXPECT_EQ(header.colourType, 6);
  }
  int crops = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dump)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("face-", 0) != 0) continue;
    ++crops;
    PngHeader header;
    ASSERT_TRUE(readPngHeader(entry.path().string(), &header));
    EXPECT_EQ(header.width, 128);
    EXPECT_EQ(header.height, 128);
    EXPECT_EQ(header.colourType, 6);
    EXPECT_TRUE(std::filesystem::exists(dump + "/analysis-" + name.substr(5))) << name;
  }
  EXPECT_GT(crops, 0);

  // Top row first: the first analysis image is the demo picture itself (the
  // picture is already at the analysis size), not upside down.
  Image demo, analysis, mask, refined;
  ASSERT_TRUE(loadPicture(FX_DEMO_PICTURE, &demo));
  ASSERT_TRUE(loadPicture(numbered(dump, "analysis", 0), &analysis));
  EXPECT_LT(test::meanAbsDifference(analysis, demo), 3.0);
  EXPECT_GT(test::meanAbsDifference(flipped(analysis), demo), 20.0);
  // The network mask and the refined mask agree, the right way up: the
  // top-left corner (the flag) is background, the lower middle (the suit)
  // is person.
  ASSERT_TRUE(loadPicture(numbered(dump, "mask", std::lround(lastK)), &mask));
  ASSERT_TRUE(loadPicture(numbered(dump, "refined", lastFrame), &refined));
  for (const Image* m : {&mask, &refined}) {
    EXPECT_LT(m->pixel(8, 8)[0], 26);
    EXPECT_GT(m->pixel(80, 200)[0], 230);
  }
  EXPECT_LT(test::meanAbsDifference(mask, refined), 0.25 * test::meanAbsDifference(flipped(mask), refined));

  // The overlay: the demo's size, background darkened, the person kept.
  Image overlay;
  ASSERT_TRUE(loadPicture(out, &overlay));
  ASSERT_EQ(overlay.width, 256);
  ASSERT_EQ(overlay.height, 256);
  const Json& state = lines.back()["state"];
  auto number = [&](const char* name, size_t i) { return state[name][i].get<double>(); };
  auto nearFrame = [&](const char* name, int x, int y) {
    const double x0 = number(name, 0) * 256, x1 = number(name, 2) * 256;
    const double y0 = (1.0 - number(name, 3)) * 256, y1 = (1.0 - number(name, 1)) * 256;
    const double margin = 8.0;  // the line and the label above it
    const bool inOuter = x >= x0 - margin && x <= x1 + margin && y >= y0 - 2 * margin && y <= y1 + margin;
    const bool inInner = x >= x0 + margin && x <= x1 - margin && y >= y0 + margin && y <= y1 - margin;
    return inOuter && !inInner;
  };
  auto drawn = [&](int x, int y) {
    const double ring = std::hypot(x + 0.5 - number("head", 0) * 256, y + 0.5 - (1.0 - number("head", 1)) * 256);
    return nearFrame("box", x, y) || (state["hasFace"].get<bool>() && nearFrame("face", x, y)) ||
           std::fabs(ring - number("head", 2) * 256) < 6.0;
  };
  const OverlayShares shares = overlayShares(demo, overlay, refined, drawn);
  EXPECT_GT(shares.backgroundPixels, 1000);
  EXPECT_GT(shares.personPixels, 1000);
  EXPECT_GT(shares.background, 0.99);
  EXPECT_GT(shares.person, 0.99);
  // The person box: its left and right edges at mid-height are drawn in one
  // colour that is not the picture's.
  const auto& box = state["box"];
  const int midY = static_cast<int>((1.0 - 0.5 * (box[1].get<double>() + box[3].get<double>())) * 256);
  const int left = std::clamp(static_cast<int>(std::lround(box[0].get<double>() * 256)), 0, 255);
  const int right = std::clamp(static_cast<int>(std::lround(box[2].get<double>() * 256)) - 1, 0, 255);
  const uint8_t* l = overlay.pixel(left, midY);
  const uint8_t* rt = overlay.pixel(right, midY);
  EXPECT_TRUE(std::equal(l, l + 4, rt)) << "box edges differ at row " << midY;
  EXPECT_GT(std::abs(luma(l) - luma(demo.pixel(left, midY))) + std::abs(l[2] - demo.pixel(left, midY)[2]), 30.0);

  std::filesystem::remove_all(dump);
  for (const std::string& p : {json, out}) std::remove(p.c_str());
}

TEST(FxhostAnalyze, PictureWithoutPersonAtAnotherSize) {
  const std::string json = tempPath("analyze_rocket.jsonl"), out = tempPath("analyze_rocket.png");
  const std::string dump = tempPath("analyze_rocket_dump");
  std::filesystem::remove_all(dump);
  const RunResult r =
      runFxhost({"analyze", "--in", kRocketPicture, "--size", "320x180", "--json", json, "--dump", dump, "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> lines;
  std::string error;
  ASSERT_TRUE(readJsonLines(json, &lines, &error)) << error;
  ASSERT_GE(lines.size(), 3u);
  for (const Json& line : lines) {
    expectSubjectFields(line["result"], false);
    EXPECT_FALSE(line["result"]["hasPerson"].get<bool>());
    EXPECT_FALSE(line["state"]["hasPerson"].get<bool>());
    EXPECT_LT(line["result"]["coverage"].get<double>(), 0.01);
    // A 16:9 frame: the wide network.
    EXPECT_EQ(line["analysis"][0].get<double>(), 256);
    EXPECT_EQ(line["analysis"][1].get<double>(), 144);
    PngHeader header;
    ASSERT_TRUE(readPngHeader(numbered(dump, "mask", std::lround(line["analysisFrame"].get<double>())), &header));
    EXPECT_EQ(header.width, 256);
    EXPECT_EQ(header.height, 144);
    ASSERT_TRUE(readPngHeader(numbered(dump, "refined", std::lround(line["frame"].get<double>())), &header));
    EXPECT_EQ(header.width, 320);
    EXPECT_EQ(header.height, 180);
  }
  // No person: the whole overlay is darkened background and nothing is drawn.
  Image rocket, scaled, overlay;
  ASSERT_TRUE(loadPicture(kRocketPicture, &rocket));
  resizeImage(rocket, 320, 180, &scaled);
  ASSERT_TRUE(loadPicture(out, &overlay));
  ASSERT_EQ(overlay.width, 320);
  ASSERT_EQ(overlay.height, 180);
  Image none;
  none.resize(320, 180);  // an all-zero mask
  const OverlayShares shares = overlayShares(scaled, overlay, none, [](int, int) { return false; });
  EXPECT_GT(shares.background, 0.99);
  std::filesystem::remove_all(dump);
  for (const std::string& p : {json, out}) std::remove(p.c_str());
}

// "Input Alpha" and "Whole Frame" run no network: one frame, no results, and
// the overlay shows the mask they choose. The picture is grey, its left half
// transparent.
TEST(FxhostAnalyze, ModesWithoutTheNetwork) {
  const std::string in = tempPath("analyze_half_alpha.png");
  Image picture;
  picture.resize(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = picture.pixel(x, y);
      p[0] = p[1] = p[2] = 160;
      p[3] = x < 32 ? 0 : 255;
    }
  std::string error;
  ASSERT_TRUE(savePng(in, picture, &error)) << error;
  struct Case {
    const char* mode;
    bool leftIsPerson;  // the transparent half counts as person
  };
  for (const Case& c : {Case{"alpha", false}, Case{"whole", true}}) {
    SCOPED_TRACE(c.mode);
    const std::string out = tempPath(std::string("analyze_mode_") + c.mode + ".png");
    const std::string json = tempPath(std::string("analyze_mode_") + c.mode + ".jsonl");
    const RunResult r = runFxhost({"analyze", "--in", in, "--mode", c.mode, "--out", out, "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("analyze: 1 frames, 0 results taken over"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(json), "");
    Image overlay;
    ASSERT_TRUE(loadPicture(out, &overlay));
    ASSERT_EQ(overlay.width, 64);
    // The transparent half is black underneath: as background it stays
    // black, as person it takes the tint.
    const double left = luma(overlay.pixel(8, 24)), right = luma(overlay.pixel(56, 24));
    if (c.leftIsPerson) {
      EXPECT_GT(left, 30.0);
    } else {
      EXPECT_LT(left, 2.0);
    }
    EXPECT_GT(right, 0.6 * 160);  // the opaque half is person in both
    std::remove(out.c_str());
    std::remove(json.c_str());
  }
  std::remove(in.c_str());
}

TEST(FxhostAnalyze, NoResultWithinTheFramesRunIsAFailure) {
  const std::string json = tempPath("analyze_one_frame.jsonl");
  const RunResult r = runFxhost({"analyze", "--frames", "1", "--json", json});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("fxhost: no analysis result arrived within 1 frame"), std::string::npos) << r.err;
  EXPECT_EQ(test::readFile(json), "");
  std::remove(json.c_str());
}

TEST(FxhostAnalyze, BadCommandLinesGiveOneLineAndAnExitCode) {
  const std::string dumpFile = tempPath("analyze_dump_is_a_file");
  std::ofstream(dumpFile) << "a file, not a directory";
  struct BadCall {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<BadCall> cases = {
      {{"analyze", "--mode", "person"}, 2, "bad mode \"person\" (want auto, ai, alpha or whole)"},
      {{"analyze", "--mode"}, 2, "--mode needs a value"},
      {{"analyze", "--edge-soft", "1.5"}, 2, "bad edge softness \"1.5\""},
      {{"analyze", "--edge-soft", "-0.1"}, 2, "bad edge softness"},
      {{"analyze", "--edge-soft", "soft"}, 2, "bad edge softness"},
      {{"analyze", "--json"}, 2, "--json needs a value"},
      {{"analyze", "--dump", ""}, 2, "--dump needs a value"},
      {{"analyze", "--set", "Mix=1"}, 2, "analyze takes no --set option"},
      {{"analyze", "--over", "black"}, 2, "analyze takes no --over option"},
      {{"analyze", "--faces"}, 2, "unknown option --faces"},
      {{"analyze", FX_CCTV_PLUGIN}, 2, "unexpected argument"},
      {{"analyze", "--out", tempPath("analyze.txt")}, 2, "--out must end in .png"},
      {{"analyze", "--out", tempPath("analyze.png"), "--seconds", "1"}, 2, "--seconds makes a clip"},
      {{"analyze", "--size", "0x10"}, 2, "bad size"},
      {{"analyze", "--frames", "-3"}, 2, "bad frame count"},
      {{"render", FX_CCTV_PLUGIN, "--out", tempPath("r.png"), "--face"}, 2, "render takes no --face option"},
      {{"analyze", "--in", tempPath("no-such-picture.png")}, 1, "no such input file"},
      {{"analyze", "--dump", dumpFile}, 1, "is not a directory"},
      {{"analyze", "--json", tempPath("no-such-dir/a.jsonl")}, 1, "cannot write"},
      // --out as render's: codecs, sequences and the pipe checked the same way.
      {{"analyze", "--out", tempPath("analyze.mov"), "--codec", "mpeg2"}, 2, "unknown codec \"mpeg2\" (codecs: h264"},
      {{"analyze", "--out", tempPath("analyze.mp4"), "--codec", "hap-alpha"}, 2, "cannot hold codec hap-alpha"},
      {{"analyze", "--out", tempPath("analyze_%05d.png"), "--codec", "ffv1"}, 2, "a PNG sequence is PNG"},
      {{"analyze", "--out", tempPath("analyze_%s.png")}, 2, "bad frame number in PNG pattern"},
      {{"analyze", "--out", "-", "--codec", "vp9"}, 2, "takes no --codec"},
      {{"analyze", "--out", "-", "--json", "-"}, 2, "--out - and --json - both write to standard output"},
      {{"analyze", "--codec"}, 2, "--codec needs a value"},
      // Live input stays render's.
      {{"analyze", "--in", "-"}, 1, "no such input file: -"},
  };
  for (const BadCall& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = runFxhost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind("fxhost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  std::remove(dumpFile.c_str());
}

// A still with --seconds gives a clip of overlays; that clip analysed again
// gives a clip of the same length.
TEST(FxhostAnalyze, StillToClipAndClipToClip) {
  if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = tempPath("analyze_clip.mkv"), again = tempPath("analyze_again.mkv");
  const std::string json = tempPath("analyze_clip.jsonl");
  // A few seconds of real time, so the first result arrives on a loaded machine.
  RunResult r = runFxhost({"analyze", "--seconds", "3", "--fps", "8", "--size", "128x96", "--out", clip});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("analyze: 24 frames"), std::string::npos) << r.err;
  r = runFxhost({"analyze", "--in", clip, "--out", again, "--json", json});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("128x96"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("analyze: 24 frames"), std::string::npos) << r.err;
  std::vector<Json> lines;
  std::string error;
  ASSERT_TRUE(readJsonLines(json, &lines, &error)) << error;
  EXPECT_GE(lines.size(), 1u);
  for (const std::string& p : {clip, again, json}) std::remove(p.c_str());
}

// analyze --out takes what render --out takes. The same three frames of the
// demo picture ("whole": no network, the same mask every frame) as a PNG
// sequence, a lossless clip with --codec and rgba NUT on standard output:
// each frame is the overlay the single PNG of the run shows.
TEST(FxhostAnalyze, OutTakesSequencesCodecClipsAndThePipe) {
  if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kFrames = 3, kWidth = 64, kHeight = 48;
  const std::vector<std::string> run = {"analyze", "--mode",   "whole", "--frames", std::to_string(kFrames),
                                        "--size",  "64x48",    "--fps", "20"};
  auto analyze = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = run;
    args.insert(args.end(), extra.begin(), extra.end());
    return runFxhost(args);
  };
  const std::string still = tempPath("analyze_out_still.png");
  RunResult r = analyze({"--out", still});
  ASSERT_EQ(r.status, 0) << r.err;
  Image reference;
  ASSERT_TRUE(loadPicture(still, &reference));
  ASSERT_EQ(reference.width, kWidth);
  ASSERT_EQ(reference.height, kHeight);

  // Frames of a file decoded by ffmpeg into RGBA, top row first.
  auto decode = [&](const std::string& file, std::vector<Image>* frames) {
    const std::string raw = file + ".rgba";
    const RunResult d =
        test::runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgba", raw});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string bytes = test::readFile(raw);
    std::remove(raw.c_str());
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
    ASSERT_EQ(bytes.size() % frameBytes, 0u);
    for (size_t at = 0; at < bytes.size(); at += frameBytes) {
      Image frame;
      frame.resize(kWidth, kHeight);
      std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + frameBytes),
                frame.pixels.begin());
      frames->push_back(frame);
    }
  };
  // What ffprobe says of a file's first video stream, one value a line.
  auto probe = [](const std::string& file, const char* entries) {
    return test::runProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries,
                                                 "-of", "csv=p=0", file})
        .out;
  };
  auto expectOverlays = [&](const std::vector<Image>& frames) {
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (const Image& frame : frames) EXPECT_LT(test::meanAbsDifference(frame, reference), 1.0);
  };

  {
    SCOPED_TRACE("PNG sequence");
    const std::string dir = tempPath("analyze_out_sequence");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    r = analyze({"--out", dir + "/%05d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote " + dir + "/00001.png .. " + dir + "/00003.png"), std::string::npos) << r.err;
    std::vector<Image> frames(kFrames);
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(loadPicture(dir + "/0000" + std::to_string(i + 1) + ".png", &frames[i]));
    expectOverlays(frames);
    EXPECT_FALSE(std::filesystem::exists(dir + "/00004.png")) << "more files than frames";
    std::filesystem::remove_all(dir);
  }
  {
    SCOPED_TRACE("--codec ffv1");
    const std::string clip = tempPath("analyze_out_codec.mkv");
    r = analyze({"--out", clip, "--codec", "ffv1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(clip, "stream=codec_name"), "ffv1\n");
    std::vector<Image> frames;
    decode(clip, &frames);
    expectOverlays(frames);
    std::remove(clip.c_str());
  }
  {
    SCOPED_TRACE("standard output");
    const std::string nut = tempPath("analyze_out_pipe.nut");
    std::string line = "exec \"$0\"";
    for (size_t i = 0; i < run.size(); ++i) line += " \"${" + std::to_string(i + 1) + "}\"";
    line += " --out - > \"${" + std::to_string(run.size() + 1) + "}\"";
    std::vector<std::string> args = {"-c", line, FX_FXHOST};
    args.insert(args.end(), run.begin(), run.end());
    args.push_back(nut);
    r = test::runProgram("/bin/bash", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote standard output"), std::string::npos) << r.err;
    // Timestamps at the paced rate, 20 per second.
    EXPECT_EQ(probe(nut, "frame=pts_time"), "0.000000\n0.050000\n0.100000\n");
    std::vector<Image> frames;
    decode(nut, &frames);
    expectOverlays(frames);
    std::remove(nut.c_str());
  }
  std::remove(still.c_str());
}

}  // namespace
}  // namespace fx::host
