#!/usr/bin/python3
"""Independent PyTorch reference for the built-in networks.

Builds each network from the generated tables that are compiled into the
library (nn/models/<stem>.cpp and <stem>_weights.inc, parsed here), runs every
operation with PyTorch on one thread, and

    goldens [--out DIR]         writes the reference outputs for the test
                                pictures (the model tests compare against them)
        bench [--fxnn PATH] [--runs N] [--kernels scalar|sse2|avx2|avx512]
                                times one run of each model here and, side by
                                side, with our engine (fxnn --bench), and prints
                                milliseconds per run and multiply-accumulates
                                per second
    noise                       compares float32 against float64 runs: the size
                                of the rounding differences that a different
                                summation order can cause

The operations follow the engine's arithmetic definition (same-size padding
with the extra row and column at the bottom and right, half-pixel bilinear
resize with edge clamping, sigmoid through a double-precision exponential,
hard-swish as (x * clamp(x + 3, 0, 6)) * float32(1/6)); only the summation
order of convolutions and pools is PyTorch's own.

Needs Debian's python3-torch, python3-numpy and python3-pil; run it with
/usr/bin/python3.
"""

import argparse
import os
import re
import subprocess
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F
from PIL import Image

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODELS_DIR = os.path.join(REPO, "nn", "models")
GOLDEN_DIR = os.path.join(REPO, "tests", "nn", "models", "data")
PICTURES = {
    "astronaut": os.path.join(REPO, "assets", "demo.png"),
    "rocket": os.path.join(REPO, "tests", "data", "rocket.png"),
}
MODEL_STEMS = ["segmentation_square", "segmentation_wide", "face_detection"]

KINDS = ["", "Conv", "DepthwiseConv", "HardSwish", "Relu", "Relu6", "Sigmoid", "Add", "Mul",
         "GlobalAveragePool", "AveragePool", "MaxPool", "Resize", "Pad", "Reshape", "Concat",
         "TransposedConv"]


# ---------------------------------------------------------------------------
# Reading the generated tables

class Model:
    def __init__(self, stem):
        self.stem = stem
        with open(os.path.join(MODELS_DIR, stem + ".cpp"), encoding="utf-8") as f:
            cpp = f.read()
        with open(os.path.join(MODELS_DIR, stem + "_weights.inc"), encoding="utf-8") as f:
            inc = f.read()

        def block(name):
            m = re.search(r"%s\[(\d+)\] = \{\n(.*?)\n\};" % name, cpp, re.S)
            if not m:
                raise ValueError("%s: no %s table" % (stem, name))
            return int(m.group(1)), m.group(2)

        n, body = block("kTensors")
        self.tensors = [tuple(int(v) for v in m.groups())
                        for m in re.finditer(r"\{(-?\d+), (-?\d+), (-?\d+), (-?\d+)\}", body)]
        n_ops, body = block("kOps")
        self.ops = []
        for m in re.finditer(r"\{OpKind::(\w+), ([-\d, ]+)\}", body):
            fields = [int(v) for v in m.group(2).split(",")]
            self.ops.append([KINDS.index(m.group(1))] + fields)
        if len(self.tensors) != n or len(self.ops) != n_ops or any(len(r) != 12 for r in self.ops):
            raise ValueError("%s: malformed tables" % stem)
        words = [int(v, 16) for v in re.findall(r"0x([0-9a-f]{4})", inc)]
        self.weights_f16 = np.array(words, dtype="<u2").view(np.float16)
        m = re.search(r"extern const ModelDesc \w+ = \{\s*kTensors, \d+, kOps, \d+, kWeights, (\d+),"
                      r"\s*(-?\d+), (-?\d+), (-?\d+), (-?\d+),", cpp)
        weight_count, self.input, self.output, self.output2, self.output_count = map(int, m.groups())
        if weight_count != len(words):
            raise ValueError("%s: %d weights, header says %d" % (stem, len(words), weight_count))

    def macs(self):
        total = 0
        for r in self.ops:
            _, hi, wi, ci = self.tensors[r[1]]
            _, ho, wo, co = self.tensors[r[3]]
            if r[0] in (1, 2):
                pt, pl = same_padding(r, hi, wi, ho, wo)
                rows = sum(1 for oy in range(ho) for ky in range(r[10]) if 0 <= oy * r[5] - pt + ky < hi)
                cols = sum(1 for ox in range(wo) for kx in range(r[11]) if 0 <= ox * r[4] - pl + kx < wi)
                total += rows * cols * co * (ci if r[0] == 1 else 1)
            elif r[0] == 16:
                total += hi * wi * co * r[10] * r[11] * ci
        return total


def same_padding(r, hi, wi, ho, wo):
    """padTop, padLeft of a windowed operation (0 unless padding is 0)."""
    if r[6] != 0:
        return 0, 0
    ty = (ho - 1) * r[5] + r[10] - hi
    tx = (wo - 1) * r[4] + r[11] - wi
    return (ty // 2 if ty > 0 else 0), (tx // 2 if tx > 0 else 0)


# ---------------------------------------------------------------------------
# The network in PyTorch (activations kept as NCHW tensors)

def activate(x, code):
    if code == 1:
        return torch.where(x > 0, x, torch.zeros_like(x))
    if code == 2:
        return torch.where(x < 0, torch.zeros_like(x), torch.where(x > 6, torch.full_like(x, 6), x))
    return x


class TorchNetwork:
    """fast=True swaps the element-wise definitions for PyTorch's own fused
    operations (relu, hardswish, sigmoid, bilinear interpolate), which agree up
    to rounding; the benchmark uses it so that PyTorch runs at its own pace."""

    def __init__(self, model, dtype=torch.float32, fast=False):
        self.m = model
        self.dtype = dtype
        self.fast = fast
        w = torch.from_numpy(model.weights_f16.astype(np.float32))  # exact
        self.params = []
        for r in model.ops:
            kind = r[0]
            p = None
            if kind in (1, 2, 16):
                co = model.tensors[r[3]][3]
                ci = 1 if kind == 2 else model.tensors[r[1]][3]
                kh, kw = r[10], r[11]
                n = kh * kw * co * ci
                wt = w[r[8]:r[8] + n]
                bias = w[r[9]:r[9] + co] if r[9] >= 0 else torch.zeros(co)
                if kind == 1:    # stored [Cout][kh][kw][Cin] -> [Cout][Cin][kh][kw]
                    wt = wt.reshape(co, kh, kw, ci).permute(0, 3, 1, 2)
                elif kind == 2:  # stored [kh][kw][C] -> [C][1][kh][kw]
                    wt = wt.reshape(kh, kw, co).permute(2, 0, 1).unsqueeze(1)
                else:            # stored [Cout][kh][kw][Cin] -> [Cin][Cout][kh][kw]
                    wt = wt.reshape(co, kh, kw, ci).permute(3, 0, 1, 2)
                p = (wt.contiguous().to(dtype), bias.to(dtype))
            self.params.append(p)
        self.sixth = torch.tensor(np.float32(1.0) / np.float32(6.0), dtype=dtype)

    def _windowed_pad(self, x, r, hi, wi, ho, wo, value):
        """Pads so that an unpadded window of the given stride yields ho x wo."""
        pt, pl = same_padding(r, hi, wi, ho, wo)
        pb = max(0, (ho - 1) * r[5] + r[10] - hi - pt)
        pr = max(0, (wo - 1) * r[4] + r[11] - wi - pl)
        if r[6] != 0:
            pb = pr = 0
        if pt or pb or pl or pr:
            x = F.pad(x, (pl, pr, pt, pb), value=value)
        return x

    def _resize_bilinear(self, x, r, hi, wi, ho, wo):
        f32 = self.dtype

        def axis(n_in, n_out):
            if r[4] != 0 and n_out > 1:
                scale = torch.tensor(n_in - 1, dtype=f32) / torch.tensor(n_out - 1, dtype=f32)
            else:
                scale = torch.tensor(n_in, dtype=f32) / torch.tensor(n_out, dtype=f32)
            o = torch.arange(n_out, dtype=f32)
            f = (o + 0.5) * scale - 0.5 if r[5] != 0 else o * scale
            i0 = torch.clamp(torch.floor(f), min=0)
            i1 = torch.clamp(torch.ceil(f), max=n_in - 1)
            return i0.long(), i1.long(), f - i0

        y0, y1, dy = axis(hi, ho)
        x0, x1, dx = axis(wi, wo)
        dy = dy.view(1, 1, ho, 1)
        dx = dx.view(1, 1, 1, wo)
        r0 = x[:, :, y0, :]
        r1 = x[:, :, y1, :]
        return ((r0[..., x0] * (1 - dy)) * (1 - dx) + (r0[..., x1] * (1 - dy)) * dx
                + (r1[..., x0] * dy) * (1 - dx) + (r1[..., x1] * dy) * dx)

    @staticmethod
    def _nhwc_flat(x):
        return x.permute(0, 2, 3, 1).reshape(-1)

    @staticmethod
    def _from_nhwc_flat(v, shape):
        n, h, w, c = shape
        return v.reshape(n, h, w, c).permute(0, 3, 1, 2)

    def run(self, nhwc_input):
        """nhwc_input: float array of the input tensor's shape. Returns all outputs, NHWC numpy."""
        m = self.m
        t = [None] * len(m.tensors)
        t[m.input] = torch.from_numpy(np.ascontiguousarray(nhwc_input)).to(self.dtype).permute(0, 3, 1, 2)
        for r, p in zip(m.ops, self.params):
            kind, a, b, o = r[0], r[1], r[2], r[3]
            x = t[a]
            _, hi, wi, ci = m.tensors[a]
            shape = m.tensors[o]
            _, ho, wo, co = shape
            if kind in (1, 2):
                x = self._windowed_pad(x, r, hi, wi, ho, wo, 0.0)
                y = F.conv2d(x, p[0], p[1], stride=(r[5], r[4]), groups=(ci if kind == 2 else 1))
                y = activate(y, r[7])
            elif kind == 16:
                y = F.conv_transpose2d(x, p[0], p[1], stride=(r[5], r[4]))
                ct = max(0, ((hi - 1) * r[5] + r[10] - ho) // 2)
                cl = max(0, ((wi - 1) * r[4] + r[11] - wo) // 2)
                y = y[:, :, ct:ct + ho, cl:cl + wo]
            elif kind == 3:
                y = F.hardswish(x) if self.fast else (x * torch.clamp(x + 3, 0, 6)) * self.sixth
            elif kind == 4:
                y = torch.relu(x) if self.fast else activate(x, 1)
            elif kind == 5:
                y = activate(x, 2)
            elif kind == 6:
                if self.fast:
                    e = None
                    y = torch.sigmoid(x)
                elif self.dtype == torch.float32:
                    e = torch.exp(-x.double()).float()
                else:
                    e = torch.exp(-x)
                if e is not None:
                    y = 1 / (e + 1)
            elif kind in (7, 8):
                def operand(idx):
                    v = t[idx]
                    if v.numel() != ho * wo * co:   # one value per channel, broadcast
                        v = self._nhwc_flat(v).view(1, co, 1, 1)
                    return v
                u, v = operand(a), operand(b)
                y = activate(u + v if kind == 7 else u * v, r[7])
            elif kind == 9:
                y = x.sum(dim=(2, 3), keepdim=True) / torch.tensor(float(hi * wi), dtype=self.dtype)
            elif kind == 10:
                xp = self._windowed_pad(x, r, hi, wi, ho, wo, 0.0)
                ones = self._windowed_pad(torch.ones(1, 1, hi, wi, dtype=self.dtype), r, hi, wi, ho, wo, 0.0)
                k = (r[10], r[11])
                s = (r[5], r[4])
                sums = F.avg_pool2d(xp, k, s) * (r[10] * r[11])
                counts = torch.clamp(torch.round(F.avg_pool2d(ones, k, s) * (r[10] * r[11])), min=1)
                y = activate(sums / counts, r[7])
            elif kind == 11:
                # Taps outside the input never win; an empty window stays -1e30.
                xp = self._windowed_pad(x, r, hi, wi, ho, wo, float(np.float32(-1e30)))
                y = F.max_pool2d(xp, (r[10], r[11]), (r[5], r[4]))
                y = torch.clamp(y, min=float(np.float32(-1e30)))
                y = activate(y, r[7])
            elif kind == 12:
                if r[6] == 1:
                    ys = torch.clamp(torch.arange(ho) * hi // ho, max=hi - 1)
                    xs = torch.clamp(torch.arange(wo) * wi // wo, max=wi - 1)
                    y = x[:, :, ys, :][..., xs]
                elif self.fast and r[4] == 0 and r[5] != 0:
                    # Half-pixel centres; PyTorch clamps source positions
                    # below 0 to 0, which gives the same edge values.
                    y = F.interpolate(x, size=(ho, wo), mode="bilinear", align_corners=False)
                else:
                    y = self._resize_bilinear(x, r, hi, wi, ho, wo)
            elif kind == 13:
                y = F.pad(x, (r[6], r[7], r[4], r[5], r[8], r[9]))
            elif kind == 14:
                v = self._nhwc_flat(x)[:ho * wo * co]
                y = self._from_nhwc_flat(v, shape)
            elif kind == 15:
                if r[4] == 3:
                    y = torch.cat([x, t[b]], dim=1)
                else:
                    v = torch.cat([self._nhwc_flat(x), self._nhwc_flat(t[b])])
                    y = self._from_nhwc_flat(v, shape)
            else:
                continue
            if tuple(y.shape) != (shape[0], shape[3], shape[1], shape[2]):
                raise RuntimeError("%s op %s: shape %s, table says %s" % (m.stem, KINDS[kind], tuple(y.shape), shape))
            t[o] = y.contiguous()
        outs = [m.output] + ([m.output2] if m.output_count > 1 else [])
        return [t[i].permute(0, 2, 3, 1).contiguous().numpy() for i in outs]


# ---------------------------------------------------------------------------
# Test inputs (the C++ tests derive them the same way, with integer steps)

def load_picture(name):
    return np.asarray(Image.open(PICTURES[name]).convert("RGB"), dtype=np.uint8)


def model_input(stem, rgb):
    """The picture (256x256 RGB bytes) as the model's input tensor.

    Square segmentation: the whole picture, value * 0.003921569.
    Wide segmentation: its top 144 rows, value * 0.003921569.
    Face detection: a 2x2 box average (a + b + c + d + 2) / 4 in integers,
    then value * 0.007843138 - 1.
    """
    if stem == "segmentation_square":
        return (rgb.astype(np.float32) * np.float32(0.003921569))[None]
    if stem == "segmentation_wide":
        return (rgb[:144].astype(np.float32) * np.float32(0.003921569))[None]
    q = rgb.astype(np.uint32)
    half = (q[0::2, 0::2] + q[1::2, 0::2] + q[0::2, 1::2] + q[1::2, 1::2] + 2) // 4
    return (half.astype(np.float32) * np.float32(0.007843138) - np.float32(1.0))[None]


# ---------------------------------------------------------------------------
# Commands

def golden_name(stem, picture):
    short = {"segmentation_square": "square", "segmentation_wide": "wide", "face_detection": "face"}[stem]
    ext = "f32" if stem == "face_detection" else "png"
    return "%s_%s.%s" % (short, picture, ext)


def cmd_goldens(args):
    os.makedirs(args.out, exist_ok=True)
    for stem in MODEL_STEMS:
        net = TorchNetwork(Model(stem))
        for picture in PICTURES:
            outs = net.run(model_input(stem, load_picture(picture)))
            path = os.path.join(args.out, golden_name(stem, picture))
            if stem == "face_detection":
                # Regressors (896 x 16) then scores (896), little-endian float32.
                np.concatenate([o.reshape(-1) for o in outs]).astype("<f4").tofile(path)
                scores = outs[1].reshape(-1)
                best = int(np.argmax(scores))
                print("%s: best anchor %d, logit %.3f, box %s" % (
                    path, best, scores[best], np.round(outs[0].reshape(-1, 16)[best, :4], 2)))
            else:
                mask = outs[0][0, :, :, 0]
                # 16-bit grey PNG, value round(p * 65535): resolution 1.5e-5.
                q = np.round(np.clip(mask, 0, 1) * 65535).astype(np.uint16)
                Image.fromarray(q, mode="I;16").save(path, optimize=True)
                print("%s: min %.6f max %.6f, %.2f %% above 0.5" % (
                    path, mask.min(), mask.max(), 100.0 * (mask > 0.5).mean()))


def cmd_noise(args):
    for stem in MODEL_STEMS:
        model = Model(stem)
        n32 = TorchNetwork(model, torch.float32)
        n64 = TorchNetwork(model, torch.float64)
        for picture in PICTURES:
            x = model_input(stem, load_picture(picture))
            for i, (a, b) in enumerate(zip(n32.run(x), n64.run(x.astype(np.float64)))):
                d = np.abs(a.astype(np.float64) - b)
                rel = d / np.maximum(1.0, np.abs(b))
                print("%-20s %-9s output %d: max |f32 - f64| %.3g, max relative (to max(1,|v|)) %.3g, "
                      "max |v| %.3g" % (stem, picture, i, d.max(), rel.max(), np.abs(b).max()))


def time_torch(net, x, runs):
    net.run(x)  # warm-up
    best = float("inf")
    total = 0.0
    for _ in range(runs):
        t0 = time.perf_counter()
        net.run(x)
        dt = time.perf_counter() - t0
        best = min(best, dt)
        total += dt
    return total / runs * 1e3, best * 1e3


def time_fxnn(fxnn, stem, runs, kernels):
    command = {"segmentation_square": ["mask", "square"], "segmentation_wide": ["mask", "wide"],
               "face_detection": ["face"]}[stem]
    extra = ["--kernels", kernels] if kernels else []
    out = subprocess.run([fxnn] + command + ["--in", PICTURES["astronaut"], "--bench", str(runs)] + extra,
                         check=True, capture_output=True, text=True).stdout
    m = re.search(r"mean ([\d.]+) ms.*?best ([\d.]+) ms", out)
    if not m:
        raise RuntimeError("unexpected fxnn output: %s" % out)
    return float(m.group(1)), float(m.group(2))


def cmd_bench(args):
    torch.set_num_threads(1)
    rows = []
    for stem in MODEL_STEMS:
        model = Model(stem)
        macs = model.macs()
        x = model_input(stem, load_picture("astronaut"))
        fast = TorchNetwork(model, fast=True)
        agree = max(float(np.abs(a - b).max() / max(1.0, np.abs(b).max()))
                    for a, b in zip(fast.run(x), TorchNetwork(model).run(x)))
        if agree > 1e-4:
            raise RuntimeError("%s: PyTorch's own operations differ from the definitions by %g" % (stem, agree))
        t_mean, t_best = time_torch(fast, x, args.runs)
        f_mean, f_best = (time_fxnn(args.fxnn, stem, args.runs, args.kernels) if args.fxnn
                          else (float("nan"),) * 2)
        rows.append((stem, macs, f_mean, f_best, t_mean, t_best))
    print("| Model | MACs | engine ms/run (best, mean) | engine GMAC/s (best) | PyTorch ms/run (best, mean) "
          "| PyTorch GMAC/s (best) | engine speed-up (best) |")
    print("|---|---|---|---|---|---|---|")
    for stem, macs, f_mean, f_best, t_mean, t_best in rows:
        print("| %s | %.1f M | %.2f, %.2f | %.2f | %.2f, %.2f | %.2f | %.1fx |" % (
            stem, macs / 1e6, f_best, f_mean, macs / f_best / 1e6, t_best, t_mean,
            macs / t_best / 1e6, t_best / f_best))


def main():
    torch.set_num_threads(1)
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    g = sub.add_parser("goldens", help="write the reference outputs for the test pictures")
    g.add_argument("--out", default=GOLDEN_DIR)
    b = sub.add_parser("bench", help="time PyTorch and our engine side by side")
    b.add_argument("--fxnn", help="path of the fxnn tool (omit to time PyTorch only)")
    b.add_argument("--runs", type=int, default=20)
    b.add_argument("--kernels", choices=["scalar", "sse2", "avx2", "avx512"],
                   help="engine kernel variant (default: fastest)")
    sub.add_parser("noise", help="float32 against float64 differences")
    args = ap.parse_args()
    with torch.no_grad():
        {"goldens": cmd_goldens, "bench": cmd_bench, "noise": cmd_noise}[args.command](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
