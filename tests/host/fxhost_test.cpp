// fxhost as a user runs it: the binary as a subprocess, on the shipped plugin
// and the demo picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/image.h"
#include "tests/host/fxhost_run.h"

namespace fx::host {
namespace {

using test::haveFfmpeg;
using test::meanAbsDifference;
using test::readFile;
using test::runFxhost;
using test::runProgram;
using test::RunResult;
using test::tempPath;

// Standard deviation of the luma, a measure of "there is a picture here".
double lumaSpread(const Image& image) {
  // Accumulates the weighted sum and the sum of squares in one pass, then takes the root of mean
  // of squares minus square of mean. Half black and half white gives sum2 / n = 32512.5 and a
  // squared mean of 16256.25, so the spread is 127.5. A flat fill gives about 0. Alpha is not
  // looked at.
  double sum = 0.0, sum2 = 0.0;
  const double n = static_cast<double>(image.width) * image.height;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      sum += l;
      sum2 += l * l;
    }
  }
  // In a flat picture rounding can leave the difference slightly below zero, and the square root
  // would then be NaN. The clamp makes it 0.
  return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
}

// One row of the table below. Status 2 goes with a command line that is refused, status 1 with a
// well-formed call that fails on a file: missing, unreadable, not loadable or not writable.
struct BadCall {
  std::vector<std::string> args;
  int status;
  std::string message;  // expected part of the one stderr line
};

// The files are made once, before the first test of the suite runs, so the members are static: no
// fixture object exists at that point. Tests may read both paths but must not change the files,
// since other tests may use them.
class FxhostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The name ends in .png while the content does not, so a run gets past any check of the name
    // or of existence and has to fail while decoding.
    garbage_ = tempPath("garbage.png");
    // The temporary stream closes at the end of the statement, which flushes the text to disk
    // before any subprocess opens the file.
    std::ofstream(garbage_) << "not a picture at all";
    text_ = tempPath("notes.txt");
    std::ofstream(text_) << "plain text, neither picture nor clip";
  }
  static std::string garbage_, text_;
};
std::string FxhostTest::garbage_, FxhostTest::text_;

// Each row runs the real binary once and checks the exit status, the reason and the prefix. Names
// are matched exactly, case included: "mix" is unknown although "Mix" exists. The text file passed
// as a plugin does exist, so it reaches the loading step instead of the missing-file error.
TEST_F(FxhostTest, BadCommandLinesGiveOneLineAndAnExitCode) {
  const std::string plugin = FX_CCTV_PLUGIN;
  // Shared by most rows as the output that must not appear. The check after the loop looks only
  // for presence, so no row that succeeds may be added with this path.
  const std::string out = tempPath("never.png");
  const std::vector<BadCall> cases = {
      {{}, 2, "no command given"},
      {{"paint", plugin}, 2, "unknown command \"paint\""},
      {{"render"}, 2, "no plugin library given"},
      {{"render", plugin}, 2, "--out is required"},
      {{"render", plugin, "--out", out, "--set", "Pixel Sizes=0.5"}, 2, "unknown parameter \"Pixel Sizes\""},
      {{"render", plugin, "--out", out, "--set", "mix=0.5"}, 2, "unknown parameter \"mix\""},
      {{"render", plugin, "--out", out, "--set", "Mix=half"}, 2, "value of \"Mix\" is not a number: \"half\""},
      {{"render", plugin, "--out", out, "--set", "Mix=0.5x"}, 2, "is not a number"},
      {{"render", plugin, "--out", out, "--set", "Mix=nan"}, 2, "is not a number"},
      {{"render", plugin, "--out", out, "--set", "Mix"}, 2, "--set wants NAME=VALUE"},
      {{"render", plugin, "--out", out, "--size", "0x100"}, 2, "bad size \"0x100\""},
      {{"render", plugin, "--out", out, "--size", "640"}, 2, "bad size \"640\""},
      {{"render", plugin, "--out", out, "--size", "20000x10"}, 2, "bad size"},
      {{"render", plugin, "--out", out, "--frames", "0"}, 2, "bad frame count"},
      {{"render", plugin, "--out", out, "--fps", "fast"}, 2, "bad frame rate"},
      {{"render", plugin, "--out", out, "--seconds", "2"}, 2, "--seconds makes a clip"},
      {{"render", plugin, "--out", tempPath("x.txt")}, 2, "--out must end in .png"},
      {{"render", plugin, "--out", out, "--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"render", plugin, "--out"}, 2, "--out needs a value"},
      {{"info", plugin, "--out", out}, 2, "info takes no --out option"},
      {{"sheet", plugin, "--out", out}, 2, "--vary NAME[,NAME2] is required"},
      {{"sheet", plugin, "--out", out, "--vary", "Mix,Noise,Raster"}, 2, "one or two parameter names"},
      {{"sheet", plugin, "--out", out, "--vary", "Mix,Colour Cast"}, 2, "unknown parameter \"Colour Cast\""},
      {{"render", tempPath("no-such-plugin.so"), "--out", out}, 1, "no such plugin file"},
      {{"render", text_, "--out", out}, 1, "cannot load"},
      {{"render", plugin, "--in", tempPath("no-such-picture.png"), "--out", out}, 1, "no such input file"},
      {{"render", plugin, "--in", garbage_, "--out", out}, 1, "cannot read picture"},
      {{"render", plugin, "--in", text_, "--out", out}, 1, "cannot read"},
      {{"render", plugin, "--out", tempPath("no-such-dir/x.png")}, 1, "cannot write"},
      {{"render", plugin, "--out", out, "--over"}, 2, "--over needs a value"},
      {{"render", plugin, "--out", out, "--over", ""}, 2, "--over needs a value"},
      {{"sheet", plugin, "--out", out, "--vary", "Mix", "--over", "black"}, 2, "sheet takes no --over option"},
      {{"render", plugin, "--out", out, "--over", tempPath("no-such-backdrop.png")}, 1, "no such background picture"},
      {{"render", plugin, "--out", out, "--over", garbage_}, 1, "cannot read picture"},
      {{"render", plugin, "--out", tempPath("x.mov"), "--codec", "mpeg2"}, 2, "unknown codec \"mpeg2\" (codecs: h264"},
      {{"render", plugin, "--out", tempPath("x.mov"), "--codec"}, 2, "--codec needs a value"},
      {{"render", plugin, "--out", tempPath("x.mp4"), "--codec", "hap-alpha"},
       2,
       "a .mp4 file cannot hold codec hap-alpha (use .mov)"},
      {{"render", plugin, "--out", tempPath("x.webm"), "--codec", "prores-4444"}, 2, "cannot hold codec prores-4444"},
      {{"render", plugin, "--out", tempPath("x.mkv"), "--codec", "vp9"}, 2, "cannot hold codec vp9 (use .webm)"},
      {{"render", plugin, "--out", out, "--codec", "png"}, 2, "put the frame number in the name"},
      {{"render", plugin, "--out", tempPath("%s.png")}, 2, "bad frame number in PNG pattern"},
      {{"render", plugin, "--out", tempPath("%5d.png")}, 2, "bad frame number in PNG pattern"},
      {{"render", plugin, "--out", tempPath("%05d_%05d.png")}, 2, "more than one frame number"},
      {{"render", plugin, "--out", tempPath("%03d/x.png")}, 2, "in a directory name"},
      {{"render", plugin, "--out", tempPath("%05d.png"), "--codec", "ffv1"}, 2, "a PNG sequence is PNG"},
      {{"render", plugin, "--out", "-", "--codec", "vp9"}, 2, "takes no --codec"},
      {{"render", plugin, "--in", "-", "--out", out}, 2, "a live input needs a clip --out"},
      {{"render", plugin, "--in", tempPath("none_%05d.png"), "--out", tempPath("x.mkv")},
       1,
       "no such input file: " + tempPath("none_00001.png")},
      {{"render", plugin, "--in", tempPath("%5d.png"), "--out", tempPath("x.mkv")}, 2, "bad frame number"},
      {{"info", plugin, "--codec", "vp9"}, 2, "info takes no --codec option"},
      {{"render", plugin, "--out", out, "stray"}, 2, "render: unexpected argument \"stray\""},
      {{"render", plugin, "--set", "Mix=1", "Noise=1", "--out", out}, 2, "unexpected argument \"Noise=1\""},
  };
  for (const BadCall& c : cases) {
    std::string line;
    // The joined arguments become the trace, so a failure names the command line that caused it
    // and not just this loop.
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = runFxhost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A substring match: a row may quote just the stable part of a message, such as "bad size"
    // without the value.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fxhost: "), std::string::npos) << r.err;
  }
  // access returns 0 when the file exists, so any other result means that none of the runs left an
  // output behind.
  EXPECT_NE(::access(out.c_str(), F_OK), 0) << "a failed run wrote " << out;
}

TEST_F(FxhostTest, HelpPrintsUsage) {
  // Help that was asked for is a success: status 0, and the text is looked for on stdout, whereas
  // the error tests search stderr.
  const RunResult r = runFxhost({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"fxhost info PLUGIN", "fxhost render PLUGIN", "fxhost sheet PLUGIN", "fxhost bench PLUGIN",
                           "fxhost analyze [--in PICTURE|CLIP]", "--set NAME=VALUE", "--vary", "--over", "--mode",
                           "--edge-soft", "--json", "--dump"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// --help after a command: that command's usage and the option list only.
TEST_F(FxhostTest, HelpOfOneCommand) {
  // Both texts are needed: shown proves that the right usage was printed, hidden proves that the
  // usage of another command was left out.
  struct Case {
    std::vector<std::string> args;
    const char* shown;
    const char* hidden;
  };
  // The second row puts -h after an otherwise complete render call, so help has to win over
  // running the command. Both the long and the short spelling are covered.
  const Case cases[] = {
      {{"render", "--help"}, "fxhost render PLUGIN", "fxhost sheet PLUGIN"},
      {{"render", FX_CCTV_PLUGIN, "--out", "x.png", "-h"}, "--codec NAME", "fxhost analyze ["},
      {{"analyze", "--help"}, "fxhost analyze [--in PICTURE|CLIP]", "fxhost render PLUGIN"},
      {{"analyze", "-h"}, "[--out PNG|CLIP|PATTERN|-] [--codec NAME]", "fxhost sheet PLUGIN"},
      {{"info", "--help"}, "fxhost info PLUGIN", "fxhost bench PLUGIN"},
  };
  for (const Case& c : cases) {
    // The trace is the command name alone, so the two render rows and the two analyze rows look
    // alike in it; the printed output tells them apart.
    SCOPED_TRACE(c.args[0]);
    const RunResult r = runFxhost(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(c.hidden), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exit status: 0 done"), std::string::npos) << r.out;
  }
}

TEST_F(FxhostTest, InfoListsIdentityAndParameterTable) {
  const RunResult r = runFxhost({"info", FX_CCTV_PLUGIN});
  // Stops here on failure, because without a successful run every search below would fail as well
  // and bury the cause.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Zelvo FX CCTV"), std::string::npos);
  EXPECT_NE(r.out.find("Zx08"), std::string::npos);
  EXPECT_NE(r.out.find("effect, FFGL API 2.1, version 1.0"), std::string::npos);
  // One line per parameter, with index, name, type, group and the display
  // text of the default (computed by hand from the display ranges).
  const char* rows[][4] = {{"0", "Pixel Size", "Look", "\"15.2 px\""},
                           {"1", "Ghosting", "Look", "\"55 %\""},
                           {"2", "Color Cast", "Look", "\"30 %\""},
                           {"3", "Noise", "Look", "\"40 %\""},
                           {"4", "Raster", "Look", "\"50 %\""},
                           {"5", "Vignette", "Look", "\"45 %\""},
                           {"6", "Frame Rate", "Look", "\"28 fps\""},
                           {"7", "Scanlines", "Look", "\"40 %\""},
                           {"8", "Mix", "Mix", "\"100 %\""}};
  // Splits the output into lines first, so that name, type, group and default must all stand on
  // the same line and not merely somewhere in the output.
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string l; std::getline(lines, l);) all.push_back(l);
  for (const auto& row : rows) {
    bool found = false;
    for (const std::string& l : all) {
      std::istringstream words(l);
      std::string index;
      // The first word is compared as a whole string, so index "1" would not match a line starting
      // with "10". On a blank line nothing is extracted, index stays empty and the line is
      // skipped.
      words >> index;
      if (index != row[0]) continue;
      found = l.find(row[1]) != std::string::npos && l.find("standard") != std::string::npos &&
              l.find(row[2]) != std::string::npos && l.find(row[3]) != std::string::npos;
      // Checked inside the loop to print the offending line when a row has the right index but
      // wrong content. The check after the loop catches an index that never turned up.
      EXPECT_TRUE(found) << l;
    }
    EXPECT_TRUE(found) << "no row for " << row[1] << "\n" << r.out;
  }
}

TEST_F(FxhostTest, RenderOfTheDemoPicture) {
  Image demo;
  std::string error;
  // The demo picture is the reference for size and content below. No --in is passed in this test,
  // so the renders must pick up this same picture by themselves.
  ASSERT_TRUE(loadImage(FX_DEMO_PICTURE, &demo, &error)) << error;

  const std::string effect = tempPath("effect.png");
  RunResult r = runFxhost({"render", FX_CCTV_PLUGIN, "--out", effect, "--frames", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  Image out;
  ASSERT_TRUE(loadImage(effect, &out, &error)) << error;
  // Without --size the output takes the size of the input picture. The byte comparison below
  // relies on that, as it is defined for pictures of the same size.
  EXPECT_EQ(out.width, demo.width);
  EXPECT_EQ(out.height, demo.height);
  EXPECT_GT(lumaSpread(out), 10.0);              // a picture, not a flat fill
  EXPECT_GT(meanAbsDifference(out, demo), 3.0);  // and not the input unchanged

  // "Mix" 0 is the plain copy: the demo picture comes back byte for byte.
  const std::string copy = tempPath("copy.png");
  r = runFxhost({"render", FX_CCTV_PLUGIN, "--set", "Mix=0", "--out", copy, "--frames", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(loadImage(copy, &out, &error)) << error;
  ASSERT_EQ(out.width, demo.width);
  // Exact comparison with 0.0 is meant: the mean of absolute differences is zero only if no byte
  // differs, so even one step in one channel fails.
  EXPECT_EQ(meanAbsDifference(out, demo), 0.0);

  const std::string sized = tempPath("sized.png");
  // An explicit size replaces that of the picture. "Pixel Size=0.2" is a single argument with a
  // space in it, so the parameter name has to be split at the equals sign and not at blanks.
  r = runFxhost(
      {"render", FX_CCTV_PLUGIN, "--size", "320x180", "--set", "Pixel Size=0.2", "--out", sized, "--frames", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(loadImage(sized, &out, &error)) << error;
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 180);
  EXPECT_GT(lumaSpread(out), 10.0);
  for (const std::string& p : {effect, copy, sized}) std::remove(p.c_str());
}

TEST_F(FxhostTest, SheetOfTheDemoPicture) {
  const std::string sheet = tempPath("sheet.png");
  // Two varied parameters with two steps each give a grid of 2 x 2 cells. --size sets the size of
  // one cell, not of the whole sheet.
  const RunResult r = runFxhost({"sheet", FX_CCTV_PLUGIN, "--out", sheet, "--vary", "Pixel Size,Color Cast", "--steps",
                                 "2", "--size", "320x200", "--frames", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  Image out;
  std::string error;
  ASSERT_TRUE(loadImage(sheet, &out, &error)) << error;
  // 2 x 2 cells of 320x200 (wider than their labels), with margins, a title
  // line and two label lines under each cell.
  EXPECT_GE(out.width, 2 * 320);
  // The exact layout is left open within bounds. The width may be 640 to 700; the height may be
  // 440 (400 plus four label lines of 10) to 640 (400 plus four of 40 plus 80 for the rest).
  EXPECT_LE(out.width, 2 * 320 + 60);
  EXPECT_GE(out.height, 2 * 200 + 2 * 2 * 10);
  EXPECT_LE(out.height, 2 * 200 + 2 * 2 * 40 + 80);
  EXPECT_GT(lumaSpread(out), 20.0);
  std::remove(sheet.c_str());
}

TEST_F(FxhostTest, BenchReportsEffectBypassAndRatio) {
  // A tiny picture and three frames keep the run short. Only labels and units are checked, since
  // the timings themselves differ between machines and runs.
  const RunResult r = runFxhost({"bench", FX_CCTV_PLUGIN, "--size", "64x36", "--frames", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* part : {"64x36", "effect (Mix 1)", "bypass (Mix 0)", "ms/frame", "fps", "effect/bypass"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

// A plugin that keys a person reports the time to its first key after each
// start; when the background is kept whole it cannot be told, and says so; a
// plugin without the "Person" control reports none.
TEST_F(FxhostTest, BenchReportsTheFirstKeyOfAPersonKey) {
  // The first two rows mirror each other: the text that must be absent in one belongs to the
  // outcome expected in the other. A report that printed both outcomes would therefore fail.
  const struct {
    const char* plugin;
    std::vector<std::string> settings;
    std::vector<const char*> present;
    const char* absent;
  } cases[] = {
      {FX_PERSON_KEY_PLUGIN,
       {},
       {"frames at 60 fps", "ms after instantiation", "ms after re-instantiation"},
       "not measured"},
      {FX_PERSON_KEY_PLUGIN,
       {"--set", "Background=1", "--set", "BG Darken=0"},
       {"first key        not measured after instantiation: the output is opaque from the first frame"},
       "frames at 60 fps"},
      {FX_CCTV_PLUGIN, {}, {"effect (Mix 1)"}, "first key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"bench", c.plugin, "--size", "64x36", "--frames", "3"};
    // Settings go in after the common arguments as they are, so a row must hold complete pairs of
    // option and value.
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    const RunResult r = runFxhost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part : c.present) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(r.out.find(c.absent), std::string::npos) << c.absent << "\n" << r.out;
  }
}

TEST_F(FxhostTest, StillToClipAndClipToClip) {
  // GTEST_SKIP returns from the test at once, so nothing below runs and the test counts as
  // skipped, not failed.
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = tempPath("clip.mp4");
  RunResult r =
      runFxhost({"render", FX_CCTV_PLUGIN, "--seconds", "0.5", "--fps", "10", "--size", "64x48", "--out", clip});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0.5 s at 10 frames per second makes 5 frames. The summary is looked for on stderr.
  EXPECT_NE(r.err.find("wrote " + clip + " (5 frames)"), std::string::npos) << r.err;

  // The clip back in, out at another size: every frame goes through.
  const std::string again = tempPath("again.mkv");
  r = runFxhost({"render", FX_CCTV_PLUGIN, "--in", clip, "--size", "32x24", "--out", again});
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither --seconds nor --frames was given, so the count of 5 has to come from the input clip.
  EXPECT_NE(r.err.find("(5 frames)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("32x24"), std::string::npos) << r.err;

  // A clip cannot become a still.
  r = runFxhost({"render", FX_CCTV_PLUGIN, "--in", clip, "--out", tempPath("still.png")});
  // Status 2, as for other refused command lines: the clip itself is readable, but the pair of
  // input and output does not fit. The clip must stay on disk until this run is over.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("a clip input needs a clip --out"), std::string::npos) << r.err;
  for (const std::string& p : {clip, again}) std::remove(p.c_str());
}

// Not on a terminal the progress is a plain line (always one at the end);
// --quiet leaves only errors.
TEST_F(FxhostTest, ProgressLineAndQuiet) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = tempPath("progress.mkv");
  // Both passes write the same path, so the second one also shows that an existing output file is
  // replaced without complaint.
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with progress");
    std::vector<std::string> args = {"render", FX_CCTV_PLUGIN, "--frames", "3",     "--fps",
                                     "10",     "--size",       "32x32",    "--out", clip};
    if (quiet) args.push_back("--quiet");
    const RunResult r = runFxhost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (quiet) {
      // Both the progress line and the closing "wrote" summary must be gone; the exit status is
      // then the sign of success.
      EXPECT_EQ(r.err.find("frames 3/3"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
    } else {
      // The leading newline in the pattern requires the progress to start a line of its own, and
      // the next check requires it to end with a newline and no time left. Together they rule out
      // a line rewritten in place.
      EXPECT_NE(r.err.find("\nframes 3/3  "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(" fps  0:00 left\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\r'), std::string::npos) << "carriage return without a terminal";
    }
  }
  std::remove(clip.c_str());
}

TEST_F(FxhostTest, ClipShotOnItsSideComesOutUpright) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // Stored 64x48 with a quarter-turn in its metadata: ffmpeg decodes 48x64.
  const std::string plain = tempPath("plain.mp4"), turned = tempPath("turned.mp4"), out = tempPath("upright.mp4");
  // The generated source gives 0.3 s at 10 frames per second, which is 3 frames, the count
  // expected at the end.
  RunResult r = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                               "-t", "0.3", "-pix_fmt", "yuv420p", plain});
  ASSERT_EQ(r.status, 0) << r.err;
  // Stream copy leaves the encoded pictures as they are, so the two clips differ in the rotation
  // tag and not in stored size. Re-encoding here could turn the pixels themselves and defeat the
  // test.
  r = runProgram("/usr/bin/ffmpeg",
                 {"-v", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned});
  ASSERT_EQ(r.status, 0) << r.err;
  r = runFxhost({"render", FX_CCTV_PLUGIN, "--in", turned, "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // Width and height are swapped against the stored 64x48. The commas pin the size as a field of
  // its own in the message.
  EXPECT_NE(r.err.find(", 48x64, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(3 frames)"), std::string::npos) << r.err;
  for (const std::string& p : {plain, turned, out}) std::remove(p.c_str());
}

// A clip whose stream claims fewer than one frame per second (here one per
// 100 s) is paced at one per second, the slowest rate --fps accepts, instead
// of stalling the tool for minutes between frames.
TEST_F(FxhostTest, ClipSlowerThanOneFramePerSecondIsPacedAtOne) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string slow = tempPath("slow.y4m"), out = tempPath("slow.mkv");
  {
    // The inner block closes the stream, so both frames are on disk before fxhost opens the file.
    std::ofstream clip(slow, std::ios::binary);
    // The F field is a fraction, frames over seconds: 1:100 is one frame in 100 s, or 0.01 per
    // second.
    clip << "YUV4MPEG2 W64 H48 F1:100 Ip A1:1 C420jpeg\n";
    // One 4:2:0 frame: 64 * 48 = 3072 luma bytes plus two chroma planes of 32 * 24 = 768 each,
    // 4608 in all. The size must agree with the header, or the reader loses the next FRAME marker.
    const std::string grey(64 * 48 * 3 / 2, static_cast<char>(128));
    for (int i = 0; i < 2; ++i) clip << "FRAME\n" << grey;
  }
  const RunResult r = runFxhost({"render", FX_CCTV_PLUGIN, "--in", slow, "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("frames at 1 fps"), std::string::npos) << r.err;
  // Pacing changes the rate only: the two frames written come out as two, with none repeated to
  // fill the 100 s.
  EXPECT_NE(r.err.find("(2 frames)"), std::string::npos) << r.err;
  for (const std::string& p : {slow, out}) std::remove(p.c_str());
}

// Writing a clip over the clip being read would truncate it under the
// decoder: the run is refused and the input stays as it was.
TEST_F(FxhostTest, ClipOutputOverItsOwnInputIsRefused) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // tempPath turns this into fxhost_test_own.mp4, which the second spelling in the loop writes out
  // by hand. Change both together, or that round no longer names the input.
  const std::string clip = tempPath("own.mp4");
  RunResult r = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                               "-t", "0.5", "-pix_fmt", "yuv420p", clip});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string before = readFile(clip);
  // Guards the comparison below: if the file could not be read, two empty strings would compare
  // equal and prove nothing.
  ASSERT_FALSE(before.empty());
  // Also through another spelling of the same path.
  for (const std::string& out : {clip, ::testing::TempDir() + "./fxhost_test_own.mp4"}) {
    SCOPED_TRACE(out);
    r = runFxhost({"render", FX_CCTV_PLUGIN, "--in", clip, "--out", out});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("fxhost: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // clips.
    EXPECT_TRUE(readFile(clip) == before) << "the input clip was changed";
  }
  std::remove(clip.c_str());
}

}  // namespace
}  // namespace fx::host
