// fxnn: runs a built-in network on a picture, or describes its memory.
//
//   fxnn mask square|wide --in PICTURE [--out MASK.png] [--bench N] [--kernels PATH] [--dump FILE]
//   fxnn face --in PICTURE [--bench N] [--kernels PATH] [--dump FILE]
//   fxnn info square|wide|face
//
// `mask` writes the person probability as an 8-bit grey PNG of the picture's
// size; `face` prints the most confident face box and its score. The picture
// is scaled to the network's input size with an area average. `--bench N`
// times N further runs on one thread and prints the mean, best and median
// milliseconds per run and the multiply-accumulate rate (at the mean); `--kernels scalar|sse2|avx2|avx512` picks the
// kernel variant (default: the fastest this CPU supports). `--dump FILE`
// writes the network's input tensor and then its outputs (first, then second)
// as little-endian float32, for comparison with other runtimes. `info`
// prints each tensor's lifetime and place in the memory plan, the arena's
// size against all tensors and the lower bound, and the time a load takes.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "nn/kernel_path.h"
#include "nn/models/face_anchors.h"
#include "nn/models/input_scaling.h"
#include "nn/models/models.h"
#include "nn/network.h"

namespace {

// Usage of each command, printed by `fxnn COMMAND --help`; all of them by
// `fxnn --help` and after a missing command.
struct CommandUsage {
  const char* command;
  const char* line;
};
const CommandUsage kUsage[] = {
    {"mask", "fxnn mask square|wide --in PICTURE [--out MASK.png] [--bench N] [--kernels VARIANT] [--dump FILE]"},
    {"face", "fxnn face --in PICTURE [--bench N] [--kernels VARIANT] [--dump FILE]"},
    {"info", "fxnn info square|wide|face"},
};
const char kVariantUsage[] = "       VARIANT: scalar, sse2, avx2 or avx512\n";

struct KernelName {
  fx::KernelPath path;
  const char* name;
};

const KernelName kKernelNames[] = {
    {fx::KernelPath::Scalar, "scalar"},
    {fx::KernelPath::Sse2, "sse2"},
    {fx::KernelPath::Avx2, "avx2"},
    {fx::KernelPath::Avx512, "avx512"},
};

const char* kernelName(fx::KernelPath path) {
  for (const KernelName& k : kKernelNames) {
    if (k.path == path) return k.name;
  }
  return "?";
}

// Writes the input tensor and the outputs (the second one only when the
// model has two) as little-endian float32 (x86-64 is little-endian).
bool dumpTensors(const fx::Network& net, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  std::vector<int32_t> tensors = {net.inputIndex(), net.outputIndex()};
  if (net.output2Index() != net.outputIndex()) tensors.push_back(net.output2Index());
  for (int32_t t : tensors) {
    ok = ok && std::fwrite(net.buffer(t), sizeof(float), net.bufferSize(t), f) == net.bufferSize(t);
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "fxnn: cannot write '%s'\n", path.c_str());
  return ok;
}

struct Options {
  std::string command;  // "mask", "face" or "info"
  std::string model;    // "square" or "wide" for masks; also "face" for info
  std::string in;
  std::string out;
  std::string dump;
  int bench = 0;
  bool kernelsGiven = false;
  fx::KernelPath kernels = fx::KernelPath::Scalar;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // rows top first
};

int usageError(const char* fmt, const char* arg) {
  std::fprintf(stderr, "fxnn: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\n");
  return 2;
}

// The usage of `command`, or of every command when it is empty.
void printUsage(FILE* to, const std::string& command) {
  const char* prefix = "usage: ";
  for (const CommandUsage& u : kUsage) {
    if (!command.empty() && command != u.command) continue;
    std::fprintf(to, "%s%s\n", prefix, u.line);
    prefix = "       ";
  }
  if (command != "info") std::fprintf(to, "%s", kVariantUsage);
}

// The values as given on the command line; checked after parsing so that
// every mistake gets its own message.
struct RawOptions {
  std::string model;
  std::string in;
  std::string out;
  std::string dump;
  std::string bench;
  std::string kernels;
  bool help = false;
};

// Parses the command line; returns 0 to go on, -1 after printing the usage
// on request, or the exit code of a usage error.
int parseArgs(int argc, char** argv, Options& o) {
  CLI::App app{"fxnn: runs a built-in network on a picture", "fxnn"};
  app.set_help_flag();           // fxnn prints its own usage text
  app.allow_extras();            // an unknown command is reported below
  app.require_subcommand(0, 1);  // a later command name is a model name (info face)
  bool help = false;
  app.add_flag("-h,--help", help);
  RawOptions raw;
  struct Command {
    const char* name;
    CLI::App* app;
  };
  std::vector<Command> commands;
  for (const char* name : {"mask", "face", "info"}) {
    CLI::App* sub = app.add_subcommand(name);
    sub->set_help_flag();
    sub->allow_extras();  // unknown options are reported below
    sub->add_flag("-h,--help", raw.help);
    if (std::strcmp(name, "face") != 0) sub->add_option("model", raw.model);
    if (std::strcmp(name, "info") != 0) {
      for (auto [flag, value] :
           {std::pair{"--in", &raw.in}, std::pair{"--out", &raw.out}, std::pair{"--dump", &raw.dump},
            std::pair{"--bench", &raw.bench}, std::pair{"--kernels", &raw.kernels}}) {
        sub->add_option(flag, *value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
      }
    }
    commands.push_back({name, sub});
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // "--in: 1 required TEXT missing": an option without its value.
    const std::string what = e.what();
    return usageError("%s needs a value", what.substr(0, what.find(':')).c_str());
  } catch (const CLI::ParseError& e) {
    return usageError("%s", e.what());
  }
  const CLI::App* chosen = nullptr;
  for (const Command& c : commands) {
    if (c.app->parsed()) {
      o.command = c.name;
      chosen = c.app;
    }
  }
  if (chosen == nullptr) {
    if (help) {
      printUsage(stdout, "");
      return -1;
    }
    if (argc < 2) {
      printUsage(stderr, "");
      return 2;
    }
    return usageError("unknown command '%s' (mask, face or info)", argv[1]);
  }
  if (raw.help) {
    printUsage(stdout, o.command);
    return -1;
  }
  const std::vector<std::string> extra = chosen->remaining();
  if (!extra.empty()) return usageError("unknown option '%s'", extra.front().c_str());

  o.model = raw.model;
  if (o.command == "info") {
    if (o.model.empty()) return usageError("%s needs a model: square, wide or face", "info");
    if (o.model != "square" && o.model != "wide" && o.model != "face") {
      return usageError("unknown model '%s' (square, wide or face)", o.model.c_str());
    }
    return 0;
  }
  if (o.command == "mask") {
    if (o.model.empty()) return usageError("%s needs a model: square or wide", "mask");
    if (o.model != "square" && o.model != "wide") {
      return usageError("unknown segmentation model '%s' (square or wide)", o.model.c_str());
    }
  }
  o.in = raw.in;
  o.out = raw.out;
  o.dump = raw.dump;
  if (chosen->count("--bench") > 0) {
    const char* value = raw.bench.c_str();
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || n < 1 || n > 100000) {
      return usageError("--bench takes a run count from 1 to 100000, not '%s'", value);
    }
    o.bench = static_cast<int>(n);
  }
  if (chosen->count("--kernels") > 0) {
    o.kernelsGiven = true;
    const KernelName* k = std::find_if(std::begin(kKernelNames), std::end(kKernelNames),
                                       [&](const KernelName& n) { return raw.kernels == n.name; });
    if (k == std::end(kKernelNames)) {
      return usageError("unknown kernel variant '%s' (scalar, sse2, avx2 or avx512)", raw.kernels.c_str());
    }
    o.kernels = k->path;
  }
  if (o.in.empty()) return usageError("%s needs --in PICTURE", o.command.c_str());
  if (o.command == "mask" && o.out.empty() && o.bench == 0 && o.dump.empty()) {
    return usageError("%s needs --out MASK.png (or --bench N or --dump FILE)", "mask");
  }
  if (o.command == "face" && !o.out.empty()) return usageError("%s writes no file: drop --out", "face");
  if (o.kernelsGiven && !fx::kernelPathSupported(o.kernels)) {
    return usageError("this CPU or build cannot run the '%s' kernels", kernelName(o.kernels));
  }
  return 0;
}

bool loadPicture(const std::string& path, Picture& p) {
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
  if (data == nullptr) {
    std::fprintf(stderr, "fxnn: cannot read picture '%s': %s\n", path.c_str(), stbi_failure_reason());
    return false;
  }
  p.rgb.assign(data, data + static_cast<size_t>(p.width) * p.height * 3);
  stbi_image_free(data);
  return true;
}

// Source weights of an area-average resampling along one axis: output cell o
// covers [o * in / out, (o + 1) * in / out) of the source; each source pixel
// contributes the length of its overlap. Equal sizes give the identity.
struct Taps {
  std::vector<int> first;                   // first source index per output
  std::vector<std::vector<double>> weight;  // normalised weights from `first` on
};

Taps areaTaps(int in, int out) {
  Taps t;
  const double scale = static_cast<double>(in) / out;
  for (int o = 0; o < out; ++o) {
    const double a = o * scale;
    const double b = (o + 1) * scale;
    const int s0 = static_cast<int>(std::floor(a));
    const int s1 = std::min(in, static_cast<int>(std::ceil(b)));
    std::vector<double> w;
    double sum = 0.0;
    for (int s = s0; s < s1; ++s) {
      const double overlap = std::min<double>(s + 1, b) - std::max<double>(s, a);
      w.push_back(overlap);
      sum += overlap;
    }
    for (double& v : w) v /= sum;
    t.first.push_back(s0);
    t.weight.push_back(w);
  }
  return t;
}

// Writes the picture into the network input (NHWC, row 0 at the top) as
// inputValue(value) per channel, after an area-average resampling to the
// input's size. At equal sizes the values are exactly inputValue(byte).
void fillInput(const Picture& p, const fx::TensorDesc& shape, float (*inputValue)(float), float* input) {
  const Taps tx = areaTaps(p.width, shape.w);
  const Taps ty = areaTaps(p.height, shape.h);
  for (int y = 0; y < shape.h; ++y) {
    for (int x = 0; x < shape.w; ++x) {
      for (int k = 0; k < 3; ++k) {
        double v = 0.0;
        for (size_t j = 0; j < ty.weight[y].size(); ++j) {
          const int sy = ty.first[y] + static_cast<int>(j);
          for (size_t i = 0; i < tx.weight[x].size(); ++i) {
            const int sx = tx.first[x] + static_cast<int>(i);
            v += ty.weight[y][j] * tx.weight[x][i] * p.rgb[(static_cast<size_t>(sy) * p.width + sx) * 3 + k];
          }
        }
        input[(static_cast<size_t>(y) * shape.w + x) * 3 + k] = inputValue(static_cast<float>(v));
      }
    }
  }
}

// Multiply-accumulates of one run, counting the window taps that fall inside
// the input (skipped padding taps cost nothing).
double macCount(const fx::ModelDesc& d) {
  auto insideTaps = [](int in, int out, int stride, int kernel, int pad) {
    long taps = 0;
    for (int o = 0; o < out; ++o) {
      for (int k = 0; k < kernel; ++k) {
        const int i = o * stride - pad + k;
        taps += i >= 0 && i < in;
      }
    }
    return taps;
  };
  double macs = 0.0;
  for (int i = 0; i < d.opCount; ++i) {
    const fx::OpDesc& op = d.ops[i];
    const fx::TensorDesc& in = d.tensors[op.in0];
    const fx::TensorDesc& out = d.tensors[op.out];
    if (op.kind == fx::OpKind::Conv || op.kind == fx::OpKind::DepthwiseConv) {
      int padTop = 0, padLeft = 0;
      if (op.padding == 0) {
        const int totalY = (out.h - 1) * op.strideY + op.kernelH - in.h;
        const int totalX = (out.w - 1) * op.strideX + op.kernelW - in.w;
        padTop = totalY > 0 ? totalY / 2 : 0;
        padLeft = totalX > 0 ? totalX / 2 : 0;
      }
      const double taps = static_cast<double>(insideTaps(in.h, out.h, op.strideY, op.kernelH, padTop)) *
                          insideTaps(in.w, out.w, op.strideX, op.kernelW, padLeft);
      macs += taps * out.c * (op.kind == fx::OpKind::Conv ? in.c : 1);
    } else if (op.kind == fx::OpKind::TransposedConv) {
      macs += static_cast<double>(in.h) * in.w * out.c * op.kernelH * op.kernelW * in.c;
    }
  }
  return macs;
}

void bench(fx::Network& net, const fx::ModelDesc& desc, const char* name, int runs, fx::KernelPath path) {
  using Clock = std::chrono::steady_clock;
  net.run(path);  // warm-up: caches, page faults of the buffers
  std::vector<double> times(static_cast<size_t>(runs));
  for (double& ms : times) {
    const auto t0 = Clock::now();
    net.run(path);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  double total = 0.0;
  for (double ms : times) total += ms;
  const double mean = total / runs;
  std::sort(times.begin(), times.end());
  const size_t middle = times.size() / 2;
  const double median = times.size() % 2 == 1 ? times[middle] : 0.5 * (times[middle - 1] + times[middle]);
  const double macs = macCount(desc);
  std::printf(
      "%s: %.1f M MACs, %d runs (%s kernels, one thread): mean %.3f ms, best %.3f ms, median %.3f ms, "
      "%.2f GMAC/s\n",
      name, macs / 1e6, runs, kernelName(path), mean, times.front(), median, macs / (mean * 1e-3) / 1e9);
}

// Bilinear sample (half-pixel centres, edges clamped) of a one-channel map.
float sampleMask(const float* m, int w, int h, float fx, float fy) {
  fx = std::clamp(fx, 0.0f, static_cast<float>(w - 1));
  fy = std::clamp(fy, 0.0f, static_cast<float>(h - 1));
  const int x0 = static_cast<int>(fx);
  const int y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, w - 1);
  const int y1 = std::min(y0 + 1, h - 1);
  const float dx = fx - x0;
  const float dy = fy - y0;
  const float top = m[y0 * w + x0] * (1 - dx) + m[y0 * w + x1] * dx;
  const float bottom = m[y1 * w + x0] * (1 - dx) + m[y1 * w + x1] * dx;
  return top * (1 - dy) + bottom * dy;
}

int runMask(const Options& o, const Picture& p) {
  const bool square = o.model == "square";
  const fx::ModelDesc& desc = square ? fx::models::segmentationSquare : fx::models::segmentationWide;
  fx::Network net;
  if (!net.load(desc)) {
    std::fprintf(stderr, "fxnn: the built-in model did not load\n");
    return 1;
  }
  const fx::TensorDesc& shape = desc.tensors[desc.input];
  fillInput(p, shape, fx::models::segmentationInputValue, net.buffer(net.inputIndex()));
  const fx::KernelPath path = o.kernelsGiven ? o.kernels : fx::bestKernelPath();
  net.run(path);
  if (!o.dump.empty() && !dumpTensors(net, o.dump)) return 1;
  const float* mask = net.buffer(net.outputIndex());

  if (!o.out.empty()) {
    // Back to the picture's size, each picture pixel sampling the mask at
    // its centre.
    std::vector<unsigned char> grey(static_cast<size_t>(p.width) * p.height);
    const float sx = static_cast<float>(shape.w) / p.width;
    const float sy = static_cast<float>(shape.h) / p.height;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const float v = sampleMask(mask, shape.w, shape.h, (x + 0.5f) * sx - 0.5f, (y + 0.5f) * sy - 0.5f);
        grey[static_cast<size_t>(y) * p.width + x] =
            static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
    }
    if (!stbi_write_png(o.out.c_str(), p.width, p.height, 1, grey.data(), p.width)) {
      std::fprintf(stderr, "fxnn: cannot write '%s'\n", o.out.c_str());
      return 1;
    }
    long above = 0;
    const long n = static_cast<long>(shape.h) * shape.w;
    for (long i = 0; i < n; ++i) above += mask[i] > 0.5f;
    std::printf("mask: %.1f %% of the picture above 0.5, written to %s\n", 100.0 * above / n, o.out.c_str());
  }
  if (o.bench > 0) {
    bench(net, desc, square ? "segmentationSquare" : "segmentationWide", o.bench, path);
  }
  return 0;
}

int runFace(const Options& o, const Picture& p) {
  const fx::ModelDesc& desc = fx::models::faceDetection;
  fx::Network net;
  if (!net.load(desc)) {
    std::fprintf(stderr, "fxnn: the built-in model did not load\n");
    return 1;
  }
  const fx::TensorDesc& shape = desc.tensors[desc.input];
  fillInput(p, shape, fx::models::faceInputValue, net.buffer(net.inputIndex()));
  const fx::KernelPath path = o.kernelsGiven ? o.kernels : fx::bestKernelPath();
  net.run(path);
  if (!o.dump.empty() && !dumpTensors(net, o.dump)) return 1;

  // The most confident anchor; its box is the anchor's centre moved by the
  // first two regressor values, sized by the next two (input pixels).
  const float* scores = net.buffer(net.output2Index());
  const float* regressors = net.buffer(net.outputIndex());
  const int anchors = static_cast<int>(net.bufferSize(net.output2Index()));
  int best = 0;
  for (int a = 1; a < anchors; ++a) {
    if (scores[a] > scores[best]) best = a;
  }
  const fx::models::FaceAnchor anchor = fx::models::faceAnchor(best);
  const float* g = regressors + static_cast<size_t>(best) * 16;
  const float cx = anchor.x + g[0] / shape.w;
  const float cy = anchor.y + g[1] / shape.h;
  const float hw = g[2] / shape.w * 0.5f;
  const float hh = g[3] / shape.h * 0.5f;
  const float score = 1.0f / (1.0f + std::exp(-std::clamp(scores[best], -100.0f, 100.0f)));
  std::printf(
      "%s: score %.4f at anchor %d, box left %.1f top %.1f right %.1f bottom %.1f "
      "(picture pixels, y down)\n",
      score > 0.5f ? "face" : "no face", score, best, (cx - hw) * p.width, (cy - hh) * p.height, (cx + hw) * p.width,
      (cy + hh) * p.height);
  if (o.bench > 0) bench(net, desc, "faceDetection", o.bench, path);
  return 0;
}

const fx::ModelDesc& modelNamed(const std::string& name) {
  if (name == "square") return fx::models::segmentationSquare;
  if (name == "wide") return fx::models::segmentationWide;
  return fx::models::faceDetection;
}

double megabytes(int64_t floats) {
  return static_cast<double>(floats) * sizeof(float) / (1024.0 * 1024.0);
}

// Prints the tensors with their lifetimes and places, the arena against all
// tensors and against the lower bound, and the time `load` takes.
int runInfo(const Options& o) {
  using Clock = std::chrono::steady_clock;
  const fx::ModelDesc& desc = modelNamed(o.model);
  fx::Network net;
  // The first load pays for the weights' first touch, later ones find the
  // allocator warm: both are shown.
  double firstMs = 0.0;
  double bestMs = 1e30;
  constexpr int kLoads = 20;
  for (int i = 0; i < kLoads; ++i) {
    const auto t0 = Clock::now();
    if (!net.load(desc)) {
      std::fprintf(stderr, "fxnn: the built-in model did not load\n");
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (i == 0) firstMs = ms;
    bestMs = std::min(bestMs, ms);
  }
  const fx::MemoryPlan& plan = net.memoryPlan();
  std::printf("%s: %d tensors, %d operations\n", o.model.c_str(), desc.tensorCount, desc.opCount);
  std::printf("%6s  %-16s %10s  %-9s  %s\n", "tensor", "shape (HxWxC)", "bytes", "steps", "place");
  std::vector<int64_t> elements;
  int64_t all = 0;
  for (size_t t = 0; t < net.shapes().size(); ++t) {
    const int32_t i = static_cast<int32_t>(t);
    const fx::TensorDesc& s = net.shapes()[t];
    const fx::TensorLifetime& life = net.lifetimes()[t];
    elements.push_back(static_cast<int64_t>(net.bufferSize(i)));
    all += elements.back();
    char shape[48];
    std::snprintf(shape, sizeof shape, "%dx%dx%d", s.h, s.w, s.c);
    char steps[32] = "unused";
    if (life.first >= 0) std::snprintf(steps, sizeof steps, "%d-%d", life.first, life.last);
    std::string place;
    if (plan.offsets[t] != fx::MemoryPlan::kNotInArena) {
      place = "arena +" + std::to_string(plan.offsets[t] * static_cast<int64_t>(sizeof(float)));
    } else {
      place = "own buffer";
      if (i == net.inputIndex()) place += " (input)";
      if (i == net.outputIndex() || i == net.output2Index()) place += " (output)";
    }
    std::printf("%6d  %-16s %10lld  %-9s  %s\n", i, shape, static_cast<long long>(elements.back() * 4), steps,
                place.c_str());
  }
  int64_t own = 0;
  for (size_t t = 0; t < elements.size(); ++t) {
    if (plan.offsets[t] == fx::MemoryPlan::kNotInArena) own += elements[t];
  }
  const int64_t bound = fx::memoryLowerBound(elements, net.lifetimes());
  std::printf("arena: %.2f MB (%lld bytes); own buffers: %.2f MB; all tensors: %.2f MB\n", megabytes(plan.arenaFloats),
              static_cast<long long>(plan.arenaFloats * 4), megabytes(own), megabytes(all));
  std::printf("lower bound (largest total alive at one step): %.2f MB (%lld bytes); arena / bound %.3f\n",
              megabytes(bound), static_cast<long long>(bound * 4),
              bound > 0 ? static_cast<double>(plan.arenaFloats) / static_cast<double>(bound) : 1.0);
  int64_t weights = 0;
  for (const fx::OpState& s : net.states()) weights += static_cast<int64_t>(s.weights.size() + s.bias.size());
  std::printf("weights: %.2f MB as float32\n", megabytes(weights));
  std::printf("load (checks, weight decoding, fusion and memory plans): first %.3f ms, best of %d %.3f ms\n", firstMs,
              kLoads, bestMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int code = parseArgs(argc, argv, o)) return code < 0 ? 0 : code;
  if (o.command == "info") return runInfo(o);
  Picture p;
  if (!loadPicture(o.in, p)) return 1;
  try {
    return o.command == "mask" ? runMask(o, p) : runFace(o, p);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fxnn: %s\n", e.what());
    return 1;
  }
}
