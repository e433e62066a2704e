// The soak: plugin instances driven for many frames the way a long show
// drives them, through the host library on the shipped plugin libraries.
// Every few frames the output size, the parameters, the input picture or the
// bypass changes; every few hundred frames an instance is destroyed and made
// again (its GL objects released and made anew); now and then the host leaves
// some GL state set. Checked all along and at the end:
// - every frame is drawn, covers its output and leaves no GL error pending;
// - after every frame the host's GL state is as the frame driver's contract
//   says (host/gl_state_check.cpp, host/leftover_gl_state.h);
// - at the end, once every instance and host object is gone, no GL object is
//   left alive that was not alive at the start (host/gl_names.h);
// - the heap does not grow after warm-up, sampled after each round of changes
//   in one canonical state: the bytes our own code holds (the soak with the
//   host library, and the plugins; tests/soak/heap_owners.h) not at all, the
//   rest of the process (the GL driver and its shader compiler) by no more
//   than a bounded step of its caches. Skipped under AddressSanitizer, whose
//   allocator replaces the counting and whose leak check covers it.
//
//   fx_soak [--frames N] [--long] [--seed S] [--instances N] [--remake-every N]
//           [--person-key PATH] [--no-cctv] [--quiet]
//
// --frames: frames per instance (default 10000); --long: 1,000,000 frames per
// instance (hours on a software renderer), for a run on demand. FX_SOAK_FRAMES
// in the environment gives a default for --frames. --instances caps the
// instances per plugin, --remake-every sets the frames between remakes (for
// short runs under valgrind). --person-key soaks another build of the Person
// Key (the planted-leak builds that prove the heap check), --no-cctv leaves
// the CCTV instances out. Exit status 0 when every check held.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "host/ffgl_host.h"
#include "host/gl_context.h"
#include "host/gl_names.h"
#include "host/leftover_gl_state.h"
#include "tests/soak/heap_owners.h"

#if defined(__SANITIZE_ADDRESS__)
#define FX_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FX_SOAK_ASAN 1
#endif
#endif

namespace {

using namespace fx::host;

// The plugins soaked and how many instances of each run side by side. A
// plugin whose instances analyse the person (live analysis workers) gets its
// own line here; the checks at the end then cover its workers' memory and GL
// objects too.
struct SoakedPlugin {
  const char* path;
  int instances;
  // Its frames of an opaque picture are opaque everywhere; otherwise (a key)
  // every pixel must at least be validly premultiplied (colour <= alpha).
  bool opaque;
  // Its instances run analysis workers, which load their networks on a
  // thread of their own from the moment the instance is made and free them
  // when the worker stops: what they hold at a moment depends on how far that
  // thread got, so the heap is compared with these instances destroyed (and
  // they are made again after the sample).
  bool analyses;
};
const SoakedPlugin kSoakedPlugins[] = {
    {FX_CCTV_PLUGIN, 2, true, false},
    {FX_PERSON_KEY_PLUGIN, 2, false, true},
};

// Output sizes the instances cycle through: small, so thousands of frames
// take seconds on a software renderer, and of every aspect.
struct Size {
  uint32_t width, height;
};
const Size kSizes[] = {{64, 48}, {160, 90}, {96, 54}, {80, 60}, {128, 72}, {33, 17}, {1, 1}, {90, 160}};
// Input pictures, smaller and larger than the outputs.
const Size kPictures[] = {{64, 48}, {200, 120}, {7, 5}, {160, 90}, {1, 1}};

constexpr int kResizeEvery = 7;
constexpr int kParamEvery = 3;
constexpr int kBypassEvery = 11;
constexpr int kPictureEvery = 13;
constexpr int kLeftoverEvery = 5;
constexpr int kCoverageEvery = 29;
constexpr int kRemakeEvery = 311;   // GL de-initialisation and re-initialisation
constexpr int kHeapRound = 1000;    // heap sampled every round after warm-up
constexpr size_t kWarmUpRounds = 2;
// What our own code holds in the canonical state is the same every round,
// byte for byte, when nothing of ours leaks; the slack is a few allocations'
// worth, far below what the smallest planted leak adds in one round
// (a few hundred bytes per remake, some twenty remakes a round).
constexpr size_t kOurHeapSlack = 1024;
// The rest of the process (the driver and its compiler) may fill a cache of
// its own once at any moment: a step of about 130 KB was seen late in a run
// on a busy machine, staying flat after. Growth beyond this bound is growth
// that goes on (or a driver leak we cause), and fails.
constexpr size_t kDriverHeapSlack = 1024 * 1024;
// Without attribution (a build that cannot count our bytes apart) the whole
// heap is held to the older rule: no two rounds in a row above this.
constexpr size_t kWholeHeapSlack = 64 * 1024;

struct Failure {
  int count = 0;
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (++count > 20) return;  // the first ones say it all
    va_list args;
    va_start(args, format);
    std::fputs("soak: FAILED: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
  }
};

size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// One heap sample: the whole process's in-use bytes and ours among them.
struct HeapSample {
  size_t total = 0;
  size_t ours = 0;
  size_t others() const { return total > ours ? total - ours : 0; }
};

std::string describeRounds(const std::vector<HeapSample>& rounds, size_t HeapSample::*field) {
  std::string text;
  for (const HeapSample& r : rounds) text += " " + std::to_string(r.*field);
  return text;
}

// The heap check over the rounds' samples (warm-up rounds first); returns
// what failed, or an empty string.
[[maybe_unused]] std::string checkHeapRounds(const std::vector<HeapSample>& rounds, bool attributed) {
  if (rounds.size() <= kWarmUpRounds) return {};
  const HeapSample& base = rounds[kWarmUpRounds - 1];
  char text[256];
  if (attributed) {
    // Ours: any round above the warm-up's (a leak of ours stays, and
    // nothing of ours is cached late).
    for (size_t r = kWarmUpRounds; r < rounds.size(); ++r) {
      if (rounds[r].ours > base.ours + kOurHeapSlack) {
        std::snprintf(text, sizeof text, "heap held by our code grew after warm-up: %zu bytes then, %zu at round %zu",
                      base.ours, rounds[r].ours, r + 1);
        return text + std::string(" (ours:") + describeRounds(rounds, &HeapSample::ours) + ")";
      }
    }
    size_t othersPeak = 0;  // the driver's: the higher of two rounds in a row's lower sample
    for (size_t r = kWarmUpRounds; r + 1 < rounds.size(); ++r) {
      othersPeak = std::max(othersPeak, std::min(rounds[r].others(), rounds[r + 1].others()));
    }
    if (othersPeak > base.others() + kDriverHeapSlack) {
      std::snprintf(text, sizeof text, "heap held by the driver grew after warm-up: %zu bytes then, %zu later",
                    base.others(), othersPeak);
      return text + std::string(" (others:") + describeRounds(rounds, &HeapSample::total) + ")";
    }
    return {};
  }
  size_t peak = 0;
  for (size_t r = kWarmUpRounds; r + 1 < rounds.size(); ++r) {
    peak = std::max(peak, std::min(rounds[r].total, rounds[r + 1].total));
  }
  if (peak <= base.total + kWholeHeapSlack) return {};
  std::snprintf(text, sizeof text, "heap grew after warm-up: %zu bytes then, %zu bytes two rounds in a row later",
                base.total, peak);
  return text + std::string(" (rounds:") + describeRounds(rounds, &HeapSample::total) + ")";
}

// One instance slot: the instance (remade from time to time), its runner
// with input and output, and the values the host last set, pushed again into
// each remade instance as hosts do.
struct Slot {
  Plugin* plugin = nullptr;
  bool opaque = true;
  bool analyses = false;
  std::unique_ptr<Instance> instance;
  std::unique_ptr<FrameRunner> runner;
  std::vector<float> values;
  std::vector<float> defaults;  // the plugin's registered defaults
  Size size{64, 48};
  size_t picture = 0;
  uint32_t pictureSeed = 0;
  std::mt19937 random;
  int remakes = 0;
};

// shift: columns the card is rolled to the right by (pictures that move, for
// the analysis's motion estimate and the mask moved along it).
Image pictureOf(Size s, uint32_t seed, uint32_t shift = 0) {
  Image image = makeTestCard(static_cast<int>(s.width), static_cast<int>(s.height));
  // Opaque with a touch of the seed, so each slot's pictures differ.
  for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] ^= static_cast<uint8_t>(seed);
  const size_t row = static_cast<size_t>(s.width) * 4;
  const size_t by = static_cast<size_t>(shift % s.width) * 4;
  for (size_t y = 0; by != 0 && y < s.height; ++y) {
    auto first = image.pixels.begin() + static_cast<std::ptrdiff_t>(y * row);
    std::rotate(first, first + static_cast<std::ptrdiff_t>(row - by), first + static_cast<std::ptrdiff_t>(row));
  }
  return image;
}

bool makeInstance(Slot& slot, std::string* error) {
  slot.runner.reset();
  slot.instance.reset();
  slot.instance = Instance::create(*slot.plugin, slot.size.width, slot.size.height, error);
  if (!slot.instance) return false;
  for (size_t i = 0; i < slot.values.size(); ++i) {
    if (!slot.instance->setParam(static_cast<uint32_t>(i), slot.values[i])) {
      *error = "parameter " + std::to_string(i) + " refused";
      return false;
    }
  }
  slot.runner = std::make_unique<FrameRunner>(*slot.instance);
  slot.runner->output().setFormat(GL_RGBA8, true);  // depth and stencil for the leftover states
  return slot.runner->setInput(pictureOf(kPictures[slot.picture], slot.random()));
}

// A value a host may send: mostly 0..1, sometimes out of range or not a number.
float hostValue(std::mt19937& random, bool* refused) {
  const uint32_t pick = random() % 16;
  *refused = false;
  switch (pick) {
    case 0: return -3.0f;
    case 1: return 7.5f;
    case 2: *refused = true; return std::numeric_limits<float>::quiet_NaN();
    case 3: *refused = true; return std::numeric_limits<float>::infinity();
    default: return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  }
}

}  // namespace

// The heap samples must see only what is allocated: glibc's per-thread
// cache holds freed chunks that its in-use count still includes (kilobytes
// that come and go), and the software rasteriser's worker threads keep scene
// memory of varying size between frames. Both are switched off through the
// environment, which glibc reads only at start: the soak starts itself again
// with it unless the caller set it (valgrind's run does).
void restartWithSteadyHeapCounts(char** argv) {
  if (std::getenv("GLIBC_TUNABLES") != nullptr) return;
  setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
  setenv("LP_NUM_THREADS", "0", 0);
  execv("/proc/self/exe", argv);
  std::perror("soak: restart");  // carry on with the blurred counts
}

int main(int argc, char** argv) {
  restartWithSteadyHeapCounts(argv);
  long frames = 10000;
  if (const char* env = std::getenv("FX_SOAK_FRAMES")) frames = std::strtol(env, nullptr, 10);
  uint32_t seed = 1;
  bool quiet = false;
  int instancesCap = 1 << 20;
  long remakeEvery = kRemakeEvery;
  const char* personKeyPath = FX_PERSON_KEY_PLUGIN;
  bool withCctv = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      frames = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--long") {
      frames = 1000000;
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--instances" && i + 1 < argc) {
      instancesCap = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--remake-every" && i + 1 < argc) {
      remakeEvery = std::max(2L, std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--person-key" && i + 1 < argc) {
      personKeyPath = argv[++i];
    } else if (arg == "--no-cctv") {
      withCctv = false;
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      std::fprintf(stderr,
                   "usage: fx_soak [--frames N] [--long] [--seed S] [--instances N] [--remake-every N] "
                   "[--person-key PATH] [--no-cctv] [--quiet]\n");
      return 2;
    }
  }
  if (frames < 1) frames = 1;

  GlContext gl;
  std::string error;
  if (!gl.create(&error)) {
    std::fprintf(stderr, "soak: no GL context: %s\n", error.c_str());
    return 1;
  }
  const GlNames namesAtStart = liveGlNames();
  Failure fail;

  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<Slot> slots;
  std::vector<std::string> ourModules;
  for (const SoakedPlugin& p : kSoakedPlugins) {
    const bool personKey = std::strcmp(p.path, FX_PERSON_KEY_PLUGIN) == 0;
    if (!personKey && !withCctv) continue;
    const char* path = personKey ? personKeyPath : p.path;
    plugins.push_back(Plugin::load(path, &error));
    ourModules.emplace_back(path);
    if (!plugins.back()) {
      std::fprintf(stderr, "soak: %s\n", error.c_str());
      return 1;
    }
    for (int i = 0; i < std::min(p.instances, instancesCap); ++i) {
      Slot slot;
      slot.plugin = plugins.back().get();
      slot.opaque = p.opaque;
      slot.analyses = p.analyses;
      slot.random.seed(seed * 7919u + static_cast<uint32_t>(slots.size()));
      for (const ParamInfo& info : slot.plugin->readParams()) slot.values.push_back(info.defaultValue);
      slot.defaults = slot.values;
      slot.size = kSizes[slots.size() % (sizeof kSizes / sizeof kSizes[0])];
      slots.push_back(std::move(slot));
    }
  }
  fx::soak::heapOwnersArm(ourModules);
  const bool attributed = fx::soak::heapOwnersAvailable();
  for (Slot& slot : slots) {
    if (!makeInstance(slot, &error)) {
      std::fprintf(stderr, "soak: instance: %s\n", error.c_str());
      return 1;
    }
  }

  // One sample per round, warm-up included. Reserved whole now: a vector
  // growing between samples would be counted among our bytes.
  std::vector<HeapSample> heapRounds;
  heapRounds.reserve(static_cast<size_t>(frames / kHeapRound) + 1);
  long drawn = 0;
  Image output;
  for (long f = 0; f < frames; ++f) {
    for (size_t s = 0; s < slots.size(); ++s) {
      Slot& slot = slots[s];
      const long phase = f + static_cast<long>(s) * 5;  // slots change at different frames
      if (phase % remakeEvery == remakeEvery - 1) {
        ++slot.remakes;
        if (!makeInstance(slot, &error)) fail("frame %ld slot %zu: remade instance: %s", f, s, error.c_str());
      }
      if (!slot.instance) continue;
      if (phase % kResizeEvery == 0) {
        slot.size = kSizes[slot.random() % (sizeof kSizes / sizeof kSizes[0])];
        if (!slot.runner->resize(slot.size.width, slot.size.height)) fail("frame %ld slot %zu: resize refused", f, s);
      }
      if (phase % kPictureEvery == 0) {
        slot.picture = slot.random() % (sizeof kPictures / sizeof kPictures[0]);
        slot.pictureSeed = slot.random();
        if (!slot.runner->setInput(pictureOf(kPictures[slot.picture], slot.pictureSeed))) fail("frame %ld: input", f);
      } else if (slot.analyses) {
        // Between changes the picture moves, 2 columns a frame.
        const auto shift = static_cast<uint32_t>(2 * (phase % kPictureEvery));
        if (!slot.runner->setInput(pictureOf(kPictures[slot.picture], slot.pictureSeed, shift))) {
          fail("frame %ld: moved input", f);
        }
      }
      if (phase % kParamEvery == 0) {
        const uint32_t index = slot.random() % static_cast<uint32_t>(slot.values.size());
        bool refused = false;
        const float value = hostValue(slot.random, &refused);
        const bool taken = slot.instance->setParam(index, value);
        if (taken == refused) fail("frame %ld: value %g for parameter %u %s", f, value, index, taken ? "taken" : "refused");
        float stored = 0.0f;
        if (taken && slot.instance->param(index, &stored)) slot.values[index] = stored;
      }
      if (phase % kBypassEvery == 0) {
        const int mix = slot.plugin->findParam("Mix");
        const float value = slot.values[static_cast<size_t>(mix)] <= 0.002f ? 0.5f + 0.5f * (slot.random() % 2) : 0.0f;
        if (mix >= 0 && slot.instance->setParam(static_cast<uint32_t>(mix), value)) {
          slot.values[static_cast<size_t>(mix)] = value;
        }
      }

      // Now and then the host leaves some state set around the frame.
      const LeftoverGlState* leftover = nullptr;
      if (phase % kLeftoverEvery == 0) {
        leftover = &kLeftoverGlStates[slot.random() % kLeftoverGlStateCount];
        if (leftover->colourFormat != 0) leftover = nullptr;  // needs a framebuffer of its own format
      }
      FrameRunner& runner = *slot.runner;
      if (!runner.output().ensure(slot.size.width, slot.size.height)) fail("frame %ld: output", f);
      runner.output().clear();
      runner.setClearBeforeFrame(false);
      if (leftover) leftover->leave();
      if (runner.renderFrameNoTime()) {
        ++drawn;
      } else {
        fail("frame %ld slot %zu (%ux%u): not drawn", f, s, slot.size.width, slot.size.height);
      }
      const std::string state = describeGlStateDifferences(runner.output().framebuffer());
      if (!state.empty()) fail("frame %ld slot %zu: GL state after the frame: %s", f, s, state.c_str());
      if (leftover && !handedBackAsAgreed(*leftover)) fail("frame %ld: %s not handed back as agreed", f, leftover->name);
      const GLenum glError = glGetError();
      if (glError != GL_NO_ERROR) fail("frame %ld slot %zu: GL error 0x%x left pending", f, s, glError);
      if (leftover) leftover->clear();

      if (phase % kCoverageEvery == 0) {
        // Opaque input: an effect or bypass frame is opaque everywhere (a
        // key's, where the background is kept); a key's is premultiplied.
        if (!runner.readOutput(&output)) fail("frame %ld: readback", f);
        size_t holes = 0;
        for (size_t i = 0; i < output.pixels.size(); i += 4) {
          const std::uint8_t* p = &output.pixels[i];
          holes += slot.opaque ? p[3] != 255 : (p[0] > p[3] + 1 || p[1] > p[3] + 1 || p[2] > p[3] + 1);
        }
        if (holes) {
          fail("frame %ld slot %zu (%ux%u): %zu pixels not covered or not premultiplied", f, s, slot.size.width,
               slot.size.height, holes);
        }
      }
    }

    if ((f + 1) % kHeapRound == 0) {
      // The heap is compared in one state: what lives at a moment depends on
      // the sizes and settings of that moment (the driver keeps textures and
      // compiled shader variants in the heap), so every instance is brought
      // to the same size, values and picture and draws one effect frame
      // first. These instances stay alive: whatever they kept growing would
      // show here. Instances with an analysis are destroyed for the sample.
      std::vector<Slot*> destroyed;
      for (Slot& slot : slots) {
        if (!slot.instance) continue;
        if (slot.analyses) {
          // Whatever a destroyed instance left behind shows as growth.
          slot.runner.reset();
          slot.instance.reset();
          destroyed.push_back(&slot);
          continue;
        }
        slot.size = kSizes[0];
        if (!slot.runner->resize(slot.size.width, slot.size.height)) fail("canonical resize refused");
        for (size_t i = 0; i < slot.values.size(); ++i) {
          slot.values[i] = slot.defaults[i];
          if (!slot.instance->setParam(static_cast<uint32_t>(i), slot.defaults[i])) fail("default refused");
        }
        slot.picture = 0;
        if (!slot.runner->setInput(pictureOf(kPictures[0], 0))) fail("canonical input refused");
        if (!slot.runner->renderFrameNoTime()) fail("canonical frame not drawn");
      }
      glFinish();
      const HeapSample sample{heapInUse(), fx::soak::heapOwnedByUs()};
      heapRounds.push_back(sample);
      if (!quiet) {
        std::printf("soak: %ld frames per instance, heap %zu bytes, %zu of them ours\n", f + 1, sample.total,
                    sample.ours);
      }
      for (Slot* remade : destroyed) {
        Slot& slot = *remade;
        // Made again with the same size, values and picture every time.
        slot.size = kSizes[0];
        slot.picture = 0;
        slot.values = slot.defaults;
        slot.random.seed(0);
        ++slot.remakes;
        if (!makeInstance(slot, &error)) fail("frame %ld: remade instance: %s", f, error.c_str());
      }
    }
  }

  glFinish();
  int remakes = 0;
  for (Slot& slot : slots) {
    remakes += slot.remakes;
    slot.runner.reset();
    slot.instance.reset();
  }
  plugins.clear();
  // A healthy show logs nothing (a message per frame would grow the host's
  // log without end).
  const std::vector<std::string> messages = logMessages();
  if (!messages.empty()) fail("%zu log messages, the first: %s", messages.size(), messages.front().c_str());
  const GlNames namesAtEnd = liveGlNames();
  const std::string leftAlive = describeGlNameDifferences(namesAtStart, namesAtEnd);
  if (!leftAlive.empty()) fail("GL objects at the end: %s", leftAlive.c_str());

  // Heap: after warm-up (every size, picture and a remake of each instance
  // seen), compared with the warm-up's last sample (checkHeapRounds).
  const HeapSample heapAfterWarmUp = heapRounds.size() >= kWarmUpRounds ? heapRounds[kWarmUpRounds - 1] : HeapSample{};
  HeapSample heapPeak;
  for (size_t r = kWarmUpRounds; r < heapRounds.size(); ++r) {
    heapPeak.total = std::max(heapPeak.total, heapRounds[r].total);
    heapPeak.ours = std::max(heapPeak.ours, heapRounds[r].ours);
  }
#if defined(FX_SOAK_ASAN)
  std::printf("soak: heap check left to AddressSanitizer's leak check\n");
#else
  const std::string heapFault = checkHeapRounds(heapRounds, attributed);
  if (!heapFault.empty()) fail("%s", heapFault.c_str());
#endif

  std::printf("soak: %zu instances, %ld frames each, %ld drawn, %d remakes, heap after warm-up %zu (ours %zu), "
              "peak %zu (ours %zu)%s, GL names alive at start %zu, at end %zu: %s\n",
              slots.size(), frames, drawn, remakes, heapAfterWarmUp.total, heapAfterWarmUp.ours, heapPeak.total,
              heapPeak.ours, attributed ? "" : " (not attributed)", namesAtStart.total(), namesAtEnd.total(),
              fail.count ? "FAILED" : "passed");
  return fail.count ? 1 : 0;
}
