// Writes the fuzzers' seed inputs into fuzz/corpus (the committed seeds come
// from here; run it again after a change of either input format):
//
//   fx_fuzz_make_seeds fuzz/corpus
//
// network/: the built-in models (their tables and the first weights; the
// fuzzer repeats those for the rest) and one small sound model per operation
// kind with all its weights. plug_main/: host scripts: a host's whole
// session, bypass toggling, size changes, GL state left set, GL
// re-initialisation in place, bad records, many instances.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/host_script.h"
#include "fuzz/network_input.h"
#include "nn/model_builder.h"
#include "nn/models/models.h"

namespace {

using namespace fx;
using namespace fx::fuzz;
using fx::test::ModelBuilder;
using fx::test::exactHalf;

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------
// Models.

std::vector<uint16_t> halves(size_t n, float scale) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = exactHalf(scale * static_cast<float>(static_cast<int>(i % 9) - 4) / 8.0f);
  return v;
}

OpDesc op(OpKind kind, int32_t in0, int32_t out) {
  OpDesc o{};
  o.kind = kind;
  o.in0 = in0;
  o.in1 = -1;
  o.out = out;
  o.strideX = o.strideY = 1;
  o.kernelH = o.kernelW = 1;
  o.padding = 0;
  o.biasOffset = -1;
  return o;
}

std::vector<std::pair<std::string, ModelBuilder>> craftedModels() {
  std::vector<std::pair<std::string, ModelBuilder>> models;
  {  // 3x3 stride-2 convolution with bias and ReLU6, then hard-swish
    ModelBuilder m;
    const int32_t in = m.tensor(8, 8, 3), c = m.tensor(4, 4, 4), h = m.tensor(4, 4, 4);
    OpDesc conv = op(OpKind::Conv, in, c);
    conv.strideX = conv.strideY = 2;
    conv.kernelH = conv.kernelW = 3;
    conv.activation = 2;
    conv.weightOffset = m.addWeights(halves(3 * 3 * 3 * 4, 1.0f));
    conv.biasOffset = m.addWeights(halves(4, 0.5f));
    m.add(conv);
    m.add(op(OpKind::HardSwish, c, h));
    m.output = h;
    models.emplace_back("conv", m);
  }
  {  // depthwise 3x3, valid padding, then sigmoid
    ModelBuilder m;
    const int32_t in = m.tensor(6, 5, 4), d = m.tensor(4, 3, 4), s = m.tensor(4, 3, 4);
    OpDesc dw = op(OpKind::DepthwiseConv, in, d);
    dw.kernelH = dw.kernelW = 3;
    dw.padding = 1;
    dw.weightOffset = m.addWeights(halves(3 * 3 * 4, 1.0f));
    m.add(dw);
    m.add(op(OpKind::Sigmoid, d, s));
    m.output = s;
    models.emplace_back("depthwise", m);
  }
  {  // transposed convolution 2x2 stride 2
    ModelBuilder m;
    const int32_t in = m.tensor(3, 4, 2), t = m.tensor(6, 8, 3);
    OpDesc tc = op(OpKind::TransposedConv, in, t);
    tc.strideX = tc.strideY = 2;
    tc.kernelH = tc.kernelW = 2;
    tc.weightOffset = m.addWeights(halves(3 * 2 * 2 * 2, 1.0f));
    tc.biasOffset = m.addWeights(halves(3, 0.25f));
    m.add(tc);
    m.output = t;
    models.emplace_back("transposed_conv", m);
  }
  {  // add of equal shapes, multiply by one value per channel, ReLU
    ModelBuilder m;
    const int32_t a = m.tensor(4, 4, 3), b = m.tensor(4, 4, 3), s = m.tensor(4, 4, 3), g = m.tensor(1, 1, 3),
                  p = m.tensor(4, 4, 3), r = m.tensor(4, 4, 3);
    m.add(op(OpKind::Relu, a, b));
    OpDesc add = op(OpKind::Add, a, s);
    add.in1 = b;
    m.add(add);
    m.add(op(OpKind::GlobalAveragePool, s, g));
    OpDesc mul = op(OpKind::Mul, s, p);
    mul.in1 = g;
    m.add(mul);
    m.add(op(OpKind::Relu6, p, r));
    m.output = r;
    models.emplace_back("add_mul_pool", m);
  }
  {  // pools, resize, pad, reshape, concat by channels and flat, two outputs
    ModelBuilder m;
    const int32_t in = m.tensor(8, 6, 2), ap = m.tensor(4, 3, 2), mp = m.tensor(4, 3, 2), rs = m.tensor(8, 6, 2),
                  pd = m.tensor(10, 9, 3), rh = m.tensor(1, 270, 1), cc = m.tensor(4, 3, 4), flat = m.tensor(1, 1, 294);
    OpDesc avg = op(OpKind::AveragePool, in, ap);
    avg.strideX = avg.strideY = 2;
    avg.kernelH = avg.kernelW = 2;
    avg.padding = 1;
    m.add(avg);
    OpDesc max = avg;
    max.kind = OpKind::MaxPool;
    max.out = mp;
    max.padding = 0;
    m.add(max);
    m.add(op(OpKind::Resize, ap, rs));
    OpDesc pad = op(OpKind::Pad, in, pd);
    pad.strideX = 1;
    pad.strideY = 1;
    pad.padding = 2;
    pad.activation = 1;
    pad.weightOffset = 1;
    pad.biasOffset = 0;
    m.add(pad);
    m.add(op(OpKind::Reshape, pd, rh));
    OpDesc byChannel = op(OpKind::Concat, ap, cc);
    byChannel.in1 = mp;
    byChannel.strideX = 3;
    m.add(byChannel);
    OpDesc joined = op(OpKind::Concat, rh, flat);
    joined.in1 = mp;
    joined.strideX = 0;
    m.add(joined);
    m.output = cc;
    m.output2 = flat;
    m.outputCount = 2;
    models.emplace_back("pools_resize_pad_concat", m);
  }
  return models;
}

// ---------------------------------------------------------------------------
// Host scripts (the operand bytes follow plug_main_fuzzer.cpp's decoding).

constexpr uint8_t kSize64 = 6, kSize48 = 5, kSize160 = 7, kSize1 = 1, kSize0 = 0, kSizeMax = 13;

// Operand bytes for "no leftover GL state" and indices in the table.
constexpr uint8_t kNoLeftover = 17;

struct Script {
  ByteWriter w;
  void op(Op o) { w.u8(static_cast<uint8_t>(o)); }
  void instantiate(uint8_t width, uint8_t height) {
    op(Op::Instantiate);
    w.u8(width);
    w.u8(height);
    w.u8(1);  // a viewport, not null
  }
  // handle, count, list, entry, texture kind, matching record, framebuffer, leftover state, record
  void process(uint8_t handle, uint8_t texture = 0, uint8_t leftover = kNoLeftover) {
    op(Op::Process);
    for (uint8_t b : {handle, uint8_t{1}, uint8_t{1}, uint8_t{1}, texture, uint8_t{1}, uint8_t{0}, leftover, uint8_t{1}}) w.u8(b);
  }
  void set(uint8_t handle, uint8_t index, uint8_t valueKind) {
    op(Op::SetParam);
    w.u8(handle);
    w.u8(0);  // an index in the table
    w.u8(index);
    w.u8(valueKind);
    w.u8(1);  // a record
  }
  // A global query (code picked from the fuzzer's list) about one parameter,
  // with records, without an instance.
  void query(uint8_t code, uint8_t param) {
    op(Op::GlobalQuery);
    for (uint8_t b : {code, uint8_t{1}, uint8_t{1}, uint8_t{0}, param, uint8_t{0}, uint8_t{0}, uint8_t{0}, param,
                      uint8_t{0}, param, uint8_t{32}, uint8_t{0}, param}) {
      w.u8(b);
    }
  }
  void destroy(uint8_t handle) {
    op(Op::Deinstantiate);
    w.u8(handle);
  }
};

constexpr uint8_t kLive0 = static_cast<uint8_t>(HandleKind::Live0);
constexpr uint8_t kLive1 = static_cast<uint8_t>(HandleKind::Live1);
constexpr uint8_t kMix = 8;
constexpr uint8_t kValueZero = static_cast<uint8_t>(ValueKind::Zero);
constexpr uint8_t kValueOne = static_cast<uint8_t>(ValueKind::One);
constexpr uint8_t kValueHalf = static_cast<uint8_t>(ValueKind::Half);
constexpr uint8_t kValueNaN = static_cast<uint8_t>(ValueKind::NaN);

std::vector<std::pair<std::string, std::vector<uint8_t>>> hostScripts() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> scripts;
  {  // a host's session: library, queries, an instance, frames, resize, teardown
    Script s;
    s.op(Op::Library);
    s.w.u8(1);
    for (uint8_t code = 0; code < 21; ++code) s.query(code, static_cast<uint8_t>(code % 10));
    s.instantiate(kSize64, kSize48);
    s.set(kLive0, 3, kValueOne);
    for (int i = 0; i < 4; ++i) s.process(kLive0);
    s.op(Op::Resize);
    for (uint8_t b : {kLive0, kSize160, uint8_t{9}, uint8_t{1}}) s.w.u8(b);
    s.process(kLive0);
    s.destroy(kLive0);
    scripts.emplace_back("session", s.w.bytes);
  }
  {  // bypass toggling and parameter values of every kind
    Script s;
    s.instantiate(kSize64, kSize48);
    for (uint8_t v : {kValueZero, kValueHalf, kValueZero, kValueOne, kValueNaN}) {
      s.set(kLive0, kMix, v);
      s.process(kLive0);
    }
    for (uint8_t i = 0; i < 9; ++i) s.set(kLive0, i, static_cast<uint8_t>(1 + i % 9));  // every kind but raw
    s.process(kLive0, 2);
    scripts.emplace_back("bypass_and_values", s.w.bytes);
  }
  {  // GL state left set by the host, one state after the other
    Script s;
    s.instantiate(kSize64, kSize48);
    for (uint8_t state = 0; state < 14; ++state) s.process(kLive0, 0, state);
    scripts.emplace_back("leftover_states", s.w.bytes);
  }
  {  // GL de-initialisation and re-initialisation in place, between frames
    Script s;
    s.instantiate(kSize64, kSize48);
    s.process(kLive0);
    s.op(Op::GlReinit);
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, kSize64, kSize48}) s.w.u8(b);  // de-init only
    s.process(kLive0);
    s.op(Op::GlReinit);
    for (uint8_t b : {uint8_t{0}, uint8_t{1}, kSize160, kSize48}) s.w.u8(b);  // re-init
    s.process(kLive0);
    s.op(Op::GlReinit);
    for (uint8_t b : {uint8_t{0}, uint8_t{2}, kSize1, kSize1}) s.w.u8(b);  // both
    s.process(kLive0);
    scripts.emplace_back("gl_reinit", s.w.bytes);
  }
  {  // zero, one-pixel and huge viewports; records not matching their texture
    Script s;
    s.instantiate(kSize0, kSize48);
    s.instantiate(kSize1, kSize1);
    s.instantiate(kSizeMax, kSize1);
    s.process(kLive0);
    s.process(kLive1, 1);
    s.op(Op::Process);
    for (uint8_t b : {kLive1, uint8_t{1}, uint8_t{1}, uint8_t{1}, uint8_t{0}, uint8_t{0}, uint8_t{15}, uint8_t{0},
                      uint8_t{9}, uint8_t{1}, uint8_t{0}, kNoLeftover, uint8_t{1}}) {
      s.w.u8(b);
    }
    scripts.emplace_back("extreme_sizes", s.w.bytes);
  }
  {  // calls out of order: frames, parameters and teardown with no or stale instances
    Script s;
    s.process(static_cast<uint8_t>(HandleKind::Null));
    s.set(static_cast<uint8_t>(HandleKind::Bogus), 0, kValueHalf);
    s.instantiate(kSize64, kSize48);
    s.destroy(kLive0);
    s.process(static_cast<uint8_t>(HandleKind::Stale));
    s.destroy(static_cast<uint8_t>(HandleKind::Stale));
    s.op(Op::Library);
    s.w.u8(0);  // deinitialise with nothing made
    s.instantiate(kSize64, kSize48);
    s.op(Op::Library);
    s.w.u8(0);  // deinitialise with an instance alive
    s.process(kLive0);
    scripts.emplace_back("out_of_order", s.w.bytes);
  }
  return scripts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fx_fuzz_make_seeds CORPUS_DIR (e.g. fuzz/corpus)\n");
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!write(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
    }
    ++written;
    return true;
  };
  const std::pair<const char*, const ModelDesc*> builtIn[] = {
      {"segmentation_square", &models::segmentationSquare},
      {"segmentation_wide", &models::segmentationWide},
      {"face_detection", &models::faceDetection},
  };
  for (const auto& [name, desc] : builtIn) {
    ByteWriter w;
    encodeModel(*desc, 256, &w);
    if (!put(dir + "/network/" + name, w.bytes)) return 1;
  }
  for (const auto& [name, m] : craftedModels()) {
    ByteWriter w;
    const ModelDesc d = m.desc();
    encodeModel(d, d.weightCount, &w);
    if (!put(dir + "/network/" + name, w.bytes)) return 1;
  }
  for (const auto& [name, bytes] : hostScripts()) {
    if (!put(dir + "/plug_main/" + name, bytes)) return 1;
  }
  std::printf("%d seeds written under %s\n", written, dir.c_str());
  return 0;
}
