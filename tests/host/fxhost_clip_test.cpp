// Keyed clips and live pipes through fxhost render, checked as a user would
// check them: the Person Key ("Person" = Input Alpha, so the key is the
// input's own alpha and no network runs) over a picture with a transparent
// background, its output decoded back by ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/image.h"
#include "tests/host/fxhost_run.h"

namespace fx::host {
namespace {

using test::runFxhost;
using test::runProgram;
using test::RunResult;
using test::tempPath;

constexpr int kSide = 64;
constexpr int kRadius = 20;  // the opaque disc in the middle: the "person"
const uint8_t kPerson[3] = {230, 120, 40};
const char* const kInputAlpha = "Person=2";  // the option's index

// Opaque disc in the middle, transparent elsewhere (with a colour there that
// must not leak into the output).
Image keyedPicture() {
  Image picture;
  picture.resize(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = picture.pixel(x, y);
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const bool inside = dx * dx + dy * dy < kRadius * kRadius;
      p[0] = inside ? kPerson[0] : 0;
      p[1] = inside ? kPerson[1] : 200;
      p[2] = inside ? kPerson[2] : 0;
      p[3] = inside ? 255 : 0;
    }
  }
  return picture;
}

std::string uniqueName(const std::string& stem) {
  return tempPath(stem + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(::getpid()));
}

// One frame of a file decoded by ffmpeg into RGBA (decoder: forced, or empty).
bool decodeFrame(const std::string& file, const std::string& decoder, Image* frame, std::string* error) {
  const std::string png = file + ".decoded.png";
  std::vector<std::string> args = {"-v", "error", "-y"};
  if (!decoder.empty()) args.insert(args.end(), {"-c:v", decoder});
  args.insert(args.end(), {"-i", file, "-frames:v", "1", "-pix_fmt", "rgba", png});
  const RunResult r = runProgram("/usr/bin/ffmpeg", args);
  if (r.status != 0) {
    *error = r.err;
    return false;
  }
  const bool ok = loadImage(png, frame, error);
  std::remove(png.c_str());
  return ok;
}

// The key as it must come out: the person opaque in its own colour, the
// corners transparent (keepsAlpha) or black (over black).
void expectKey(const Image& frame, bool keepsAlpha, int tolerance) {
  ASSERT_EQ(frame.width, kSide);
  ASSERT_EQ(frame.height, kSide);
  const uint8_t* centre = frame.pixel(kSide / 2, kSide / 2);
  EXPECT_GE(centre[3], 250);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], kPerson[c], tolerance) << "channel " << c;
  for (const int corner : {2, kSide - 3}) {
    const uint8_t* p = frame.pixel(corner, corner);
    if (keepsAlpha) {
      EXPECT_LE(p[3], 5) << "corner " << corner;
    } else {
      EXPECT_EQ(p[3], 255) << "corner " << corner;
      for (int c = 0; c < 3; ++c) EXPECT_LE(p[c], 8) << "corner " << corner << " channel " << c;
    }
  }
}

class FxhostClip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    picturePath_ = uniqueName("key") + ".png";
    std::string error;
    ASSERT_TRUE(savePng(picturePath_, keyedPicture(), &error)) << error;
  }
  void TearDown() override { std::remove(picturePath_.c_str()); }

  // A NUT file of `frames` copies of the picture at `side`, 10 per second.
  std::string makeNut(int frames, int side) {
    const std::string nut = uniqueName("in") + ".nut";
    const RunResult r = runProgram("/usr/bin/ffmpeg", {"-v",
                                                       "error",
                                                       "-y",
                                                       "-framerate",
                                                       "10",
                                                       "-loop",
                                                       "1",
                                                       "-i",
                                                       picturePath_,
                                                       "-frames:v",
                                                       std::to_string(frames),
                                                       "-vf",
                                                       "scale=" + std::to_string(side) + ":" + std::to_string(side),
                                                       "-c:v",
                                                       "rawvideo",
                                                       "-pix_fmt",
                                                       "rgba",
                                                       "-f",
                                                       "nut",
                                                       nut});
    EXPECT_EQ(r.status, 0) << r.err;
    return nut;
  }

  std::string picturePath_;
};

// Every codec that keeps alpha has the key's alpha after ffmpeg decodes it;
// the others show the key over black.
TEST_F(FxhostClip, EachCodecKeepsTheKeyAsItShould) {
  struct Case {
    const char* codec;  // empty: the default of the extension
    const char* extension;
    bool keepsAlpha;
    const char* decoder;  // ffmpeg's own VP9 decoder drops the alpha
    int tolerance;        // of the person's colour (lossy codecs)
  };
  const Case cases[] = {
      {"hap-alpha", "mov", true, "", 12},
      {"prores-4444", "mov", true, "", 6},
      {"vp9", "webm", true, "libvpx-vp9", 16},
      {"", "webm", true, "libvpx-vp9", 16},
      {"ffv1", "mkv", true, "", 0},
      {"png", "mov", true, "", 0},
      {"h264", "mp4", false, "", 12},
      {"", "mkv", false, "", 12},
      {"hap", "mov", false, "", 12},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(*c.codec ? c.codec : "default") + " in ." + c.extension;
    SCOPED_TRACE(label);
    const std::string clip = uniqueName(*c.codec ? c.codec : "default") + "." + c.extension;
    std::vector<std::string> args = {"render",   FX_PERSON_KEY_PLUGIN,
                                     "--in",     picturePath_,
                                     "--set",    kInputAlpha,
                                     "--frames", "2",
                                     "--fps",    "10",
                                     "--quiet",  "--out",
                                     clip};
    if (*c.codec) args.insert(args.end(), {"--codec", c.codec});
    const RunResult r = runFxhost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Image frame;
    std::string error;
    ASSERT_TRUE(decodeFrame(clip, c.decoder, &frame, &error)) << error;
    expectKey(frame, c.keepsAlpha, c.tolerance);
    std::remove(clip.c_str());
  }
}

// A clip in, a PNG sequence out: one file per frame from 00001, each with
// the key's straight alpha.
TEST_F(FxhostClip, PngSequenceHoldsEveryFrameWithAlpha) {
  const std::string clip = uniqueName("source") + ".mkv";
  RunResult r =
      runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-framerate", "10", "-loop", "1", "-i", picturePath_,
                                     "-frames:v", "3", "-c:v", "ffv1", "-pix_fmt", "bgra", clip});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dir = uniqueName("sequence");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  r = runFxhost({"render", FX_PERSON_KEY_PLUGIN, "--in", clip, "--set", kInputAlpha, "--out", dir + "/%05d.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"00001.png", "00002.png", "00003.png"}) {
    SCOPED_TRACE(name);
    Image frame;
    std::string error;
    ASSERT_TRUE(loadImage(dir + "/" + name, &frame, &error)) << error;
    expectKey(frame, /*keepsAlpha=*/true, 1);
    std::remove((dir + "/" + name).c_str());
  }
  EXPECT_NE(::access((dir + "/00004.png").c_str(), F_OK), 0) << "more files than frames";
  EXPECT_NE(::access((dir + "/00000.png").c_str(), F_OK), 0) << "numbering starts at 1";
  ::rmdir(dir.c_str());
  std::remove(clip.c_str());
}

// A PNG sequence in: one output frame per picture, in order, until the
// pictures end; the output written over the input sequence is refused.
TEST_F(FxhostClip, PngSequenceInGivesOneFramePerPicture) {
  const std::string in = uniqueName("sequence_in"), out = uniqueName("sequence_out");
  ASSERT_EQ(::mkdir(in.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  // Three keyed pictures, the second with its person moved right: the order
  // shows in the output.
  constexpr int kShift = 8;
  for (int i = 1; i <= 3; ++i) {
    Image picture = keyedPicture();
    if (i == 2) {
      for (int y = 0; y < kSide; ++y)
        for (int x = kSide - 1; x >= 0; --x)
          std::copy_n(x >= kShift ? picture.pixel(x - kShift, y) : keyedPicture().pixel(0, 0), 4, picture.pixel(x, y));
    }
    std::string error;
    ASSERT_TRUE(savePng(in + "/0000" + std::to_string(i) + ".png", picture, &error)) << error;
  }
  RunResult r = runFxhost(
      {"render", FX_PERSON_KEY_PLUGIN, "--in", in + "/%05d.png", "--set", kInputAlpha, "--out", out + "/%03d.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(3 frames)"), std::string::npos) << r.err;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    Image frame;
    std::string error;
    ASSERT_TRUE(loadImage(out + "/00" + std::to_string(i) + ".png", &frame, &error)) << error;
    // The second picture's disc reaches kShift pixels further right.
    const int edge = kSide / 2 + kRadius + (i == 2 ? kShift : 0) - 2;
    EXPECT_GE(frame.pixel(edge, kSide / 2)[3], 250);
    EXPECT_LE(frame.pixel(edge + 4, kSide / 2)[3], 5);
    std::remove((out + "/00" + std::to_string(i) + ".png").c_str());
  }
  EXPECT_NE(::access((out + "/004.png").c_str(), F_OK), 0) << "more files than pictures";
  r = runFxhost({"render", FX_PERSON_KEY_PLUGIN, "--in", in + "/%05d.png", "--out", in + "/%05d.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is the input clip"), std::string::npos) << r.err;
  for (int i = 1; i <= 3; ++i) std::remove((in + "/0000" + std::to_string(i) + ".png").c_str());
  ::rmdir(in.c_str());
  ::rmdir(out.c_str());
}

std::string ptsList(const std::string& nut) {
  return runProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "frame=pts_time", "-of", "csv=p=0", nut}).out;
}

// NUT in on standard input, NUT out on standard output: every frame comes
// out once, keyed, with its timestamp, and the end of the input ends the run.
TEST_F(FxhostClip, PipeGivesOneKeyedFramePerInputFrame) {
  constexpr int kFrames = 4;
  const std::string in = makeNut(kFrames, kSide), out = uniqueName("out") + ".nut";
  RunResult r =
      runProgram("/bin/bash", {"-c", "exec \"$0\" render \"$1\" --set \"$2\" --in - --out - --quiet < \"$3\" > \"$4\"",
                               FX_FXHOST, FX_PERSON_KEY_PLUGIN, kInputAlpha, in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ptsList(out), ptsList(in));
  const std::string raw = uniqueName("out") + ".rgba";
  r = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgba", raw});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = test::readFile(raw);
  const size_t frameBytes = static_cast<size_t>(kSide) * kSide * 4;
  ASSERT_EQ(bytes.size(), kFrames * frameBytes);
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    Image frame;
    frame.resize(kSide, kSide);
    std::copy(bytes.begin() + static_cast<long>(i * frameBytes),
              bytes.begin() + static_cast<long>((i + 1) * frameBytes), frame.pixels.begin());
    expectKey(frame, /*keepsAlpha=*/true, 1);
  }
  for (const std::string& p : {in, out, raw}) std::remove(p.c_str());
}

// Any input ffmpeg opens as FORMAT:TARGET (here its test source; a camera is
// v4l2:/dev/video0) is read frame by frame at its own size.
TEST_F(FxhostClip, FfmpegInputByFormatName) {
  const std::string dir = uniqueName("lavfi");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const RunResult r = runFxhost({"render", FX_CCTV_PLUGIN, "--in", "lavfi:testsrc=size=48x32:rate=10", "--frames", "3",
                                 "--out", dir + "/%d.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"1.png", "2.png", "3.png"}) {
    Image frame;
    std::string error;
    EXPECT_TRUE(loadImage(dir + "/" + name, &frame, &error)) << error;
    EXPECT_EQ(frame.width, 48);
    EXPECT_EQ(frame.height, 32);
    std::remove((dir + "/" + name).c_str());
  }
  EXPECT_NE(::access((dir + "/4.png").c_str(), F_OK), 0);
  ::rmdir(dir.c_str());
}

// A reader that goes away: one line and status 1, not a crash or a hang.
TEST_F(FxhostClip, ClosedOutputPipeEndsWithOneLine) {
  // More than a pipe's buffer, so writing must fail after the reader left.
  const std::string in = makeNut(8, 128);
  const RunResult r = runProgram(
      "/bin/bash",
      {"-c", "\"$0\" render \"$1\" --in - --out - --quiet < \"$2\" | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}",
       FX_FXHOST, FX_PERSON_KEY_PLUGIN, in});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("fxhost: standard output closed", 0), 0u) << r.err;
  std::remove(in.c_str());
}

// A codec the installed ffmpeg cannot write is refused before any frame is
// drawn: an ffmpeg without the encoder, and no ffmpeg at all.
TEST_F(FxhostClip, MissingEncoderIsABadCommandLine) {
  const std::string bin = uniqueName("bin");
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  const std::string empty = uniqueName("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  const std::string fake = bin + "/ffmpeg";
  {
    std::ofstream script(fake);
    script << "#!/bin/sh\necho 'Encoders:'\necho ' V..... = Video'\necho ' ------'\n"
              "echo ' V....D libx264              H.264'\n";
  }
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  const std::string clip = uniqueName("never") + ".mov";
  struct Case {
    std::string path;
    const char* message;
  };
  for (const Case& c : {Case{bin, "needs ffmpeg's hap encoder, which the installed ffmpeg lacks"},
                        Case{empty, "needs ffmpeg, which cannot be run"}}) {
    SCOPED_TRACE(c.path);
    const RunResult r = runProgram("/usr/bin/env", {"PATH=" + c.path, FX_FXHOST, "render", FX_PERSON_KEY_PLUGIN, "--in",
                                                    picturePath_, "--out", clip, "--codec", "hap-alpha"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(::access(clip.c_str(), F_OK), 0);
  }
  std::remove(fake.c_str());
  ::rmdir(bin.c_str());
  ::rmdir(empty.c_str());
}

}  // namespace
}  // namespace fx::host
