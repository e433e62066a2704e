#!/usr/bin/python3
"""The built-in networks timed side by side: our engine, PyTorch and ONNX Runtime.

Exports each network from the generated tables (the same parsing as
tools/reference_torch.py) to an ONNX graph with Debian's python3-onnx, checks
once that ONNX Runtime's outputs agree with our engine's on the demo picture,
then times all three in one interleaved run: for every round and every model,
the engine (fxnn --bench), PyTorch (one thread, its own fused operations) and
ONNX Runtime (onnxruntime-node: one intra-op and one inter-op thread,
sequential, every graph optimisation) each take --runs timed runs after a
warm-up. The figure of a cell is its best round mean (and the best single run
beside it): on a shared machine a round disturbed by other work is passed
over, but every run of the round kept counts, the slow ones included. The
median of the rounds' medians is printed beside it: it also passes over the
slow runs inside a round (an interrupt, a page fault, the other runtime's
garbage collector), so it is lower, and it is the better figure of the steady
state; the two ratios are printed side by side. The printed Markdown table is
the README's.

    /usr/bin/python3 tools/bench_side_by_side.py --fxnn build/ci/tools/fxnn [--rounds 5] [--runs 100]

Needs scripts/install-onnxruntime.sh (Node.js, onnxruntime-node in
.deps/onnxruntime, python3-onnx, python3-torch). A developer tool: CI does not
run it.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_torch as ref  # noqa: E402

REPO = ref.REPO
ORT_DIR = os.path.join(REPO, ".deps", "onnxruntime", "node_modules", "onnxruntime-node")
RUNNER = os.path.join(REPO, "tools", "ort_runner.js")
FXNN_COMMAND = {"segmentation_square": ["mask", "square"], "segmentation_wide": ["mask", "wide"],
                "face_detection": ["face"]}
# ORT against the engine: both compute the same float32 operations in different
# orders (and ORT with fused multiply-adds and its own sigmoid and resize
# formulas), so outputs differ by rounding; relative to max(1, |v|).
AGREEMENT = 1e-3


# ---------------------------------------------------------------------------
# ONNX export (NCHW activations, as ONNX Runtime's convolutions expect)

def to_onnx(model):
    """An ONNX graph of one parsed model: input "input" (NCHW), outputs "out0"
    (and "out1") in NHWC, the engine's layout."""
    w = model.weights_f16.astype(np.float32)  # exact
    nodes, inits = [], []
    counter = [0]

    def fresh(stem):
        counter[0] += 1
        return "%s_%d" % (stem, counter[0])

    def const(values, dtype):
        name = fresh("c")
        inits.append(numpy_helper.from_array(np.asarray(values, dtype=dtype), name))
        return name

    def node(op, inputs, output=None, **attrs):
        output = output or fresh(op.lower())
        nodes.append(helper.make_node(op, inputs, [output], **attrs))
        return output

    def activate(x, code, output):
        if code == 1:
            return node("Relu", [x], output)
        if code == 2:
            return node("Clip", [x, const(0.0, np.float32), const(6.0, np.float32)], output)
        return node("Identity", [x], output)

    def nhwc_flat(x):
        return node("Reshape", [node("Transpose", [x], perm=[0, 2, 3, 1]), const([1, -1], np.int64)])

    def from_nhwc_flat(v, shape, output):
        n, h, wd, c = shape
        return node("Transpose", [node("Reshape", [v, const([n, h, wd, c], np.int64)])], output, perm=[0, 3, 1, 2])

    def t(i):
        return "input" if i == model.input else "t%d" % i

    for r in model.ops:
        kind, a, b, o = r[0], r[1], r[2], r[3]
        _, hi, wi, ci = model.tensors[a]
        shape = model.tensors[o]
        _, ho, wo, co = shape
        x, y = t(a), t(o)
        if kind in (1, 2, 10, 11):
            pt, pl = ref.same_padding(r, hi, wi, ho, wo)
            pb = max(0, (ho - 1) * r[5] + r[10] - hi - pt)
            pr = max(0, (wo - 1) * r[4] + r[11] - wi - pl)
            if r[6] != 0:
                pb = pr = 0
            window = dict(kernel_shape=[r[10], r[11]], strides=[r[5], r[4]], pads=[pt, pl, pb, pr])
        if kind in (1, 2):
            kh, kw = r[10], r[11]
            cin = 1 if kind == 2 else ci
            wt = w[r[8]:r[8] + kh * kw * co * cin]
            if kind == 1:  # [Cout][kh][kw][Cin] -> [Cout][Cin][kh][kw]
                wt = wt.reshape(co, kh, kw, cin).transpose(0, 3, 1, 2)
            else:          # [kh][kw][C] -> [C][1][kh][kw]
                wt = wt.reshape(kh, kw, co).transpose(2, 0, 1)[:, None]
            bias = w[r[9]:r[9] + co] if r[9] >= 0 else np.zeros(co, np.float32)
            conv = node("Conv", [x, const(wt, np.float32), const(bias, np.float32)],
                        group=(co if kind == 2 else 1), **window)
            activate(conv, r[7], y)
        elif kind == 16:
            kh, kw = r[10], r[11]
            wt = w[r[8]:r[8] + kh * kw * co * ci].reshape(co, kh, kw, ci).transpose(3, 0, 1, 2)
            bias = w[r[9]:r[9] + co] if r[9] >= 0 else np.zeros(co, np.float32)
            # The output is the full (in - 1) * stride + kernel: nothing to crop.
            node("ConvTranspose", [x, const(wt, np.float32), const(bias, np.float32)], y,
                 kernel_shape=[kh, kw], strides=[r[5], r[4]])
        elif kind == 3:
            node("HardSwish", [x], y)
        elif kind == 4:
            node("Relu", [x], y)
        elif kind == 5:
            activate(x, 2, y)
        elif kind == 6:
            node("Sigmoid", [x], y)
        elif kind in (7, 8):
            operands = []
            for i in (a, b):
                if np.prod(model.tensors[i]) != ho * wo * co:  # one value per channel
                    operands.append(node("Reshape", [t(i), const([1, co, 1, 1], np.int64)]))
                else:
                    operands.append(t(i))
            activate(node("Add" if kind == 7 else "Mul", operands), r[7], y)
        elif kind == 9:
            node("GlobalAveragePool", [x], y)
        elif kind == 10:
            activate(node("AveragePool", [x], count_include_pad=0, **window), r[7], y)
        elif kind == 11:
            activate(node("MaxPool", [x], **window), r[7], y)
        elif kind == 12:
            sizes = const([1, co, ho, wo], np.int64)
            if r[6] == 1:
                attrs = dict(mode="nearest", coordinate_transformation_mode="asymmetric", nearest_mode="floor")
            else:
                attrs = dict(mode="linear", coordinate_transformation_mode=(
                    "align_corners" if r[4] != 0 else "half_pixel" if r[5] != 0 else "asymmetric"))
            node("Resize", [x, "", "", sizes], y, **attrs)
        elif kind == 13:
            pads = const([0, r[8], r[4], r[6], 0, r[9], r[5], r[7]], np.int64)
            node("Pad", [x, pads, const(0.0, np.float32)], y)
        elif kind == 14:
            from_nhwc_flat(nhwc_flat(x), shape, y)
        elif kind == 15:
            if r[4] == 3:
                node("Concat", [x, t(b)], y, axis=1)
            else:
                joined = node("Concat", [nhwc_flat(x), nhwc_flat(t(b))], axis=1)
                from_nhwc_flat(joined, shape, y)
        else:
            raise ValueError("%s: operation kind %d has no ONNX form here" % (model.stem, kind))

    outs = [model.output] + ([model.output2] if model.output_count > 1 else [])
    outputs = []
    for i, tensor in enumerate(outs):
        name = "out%d" % i
        node("Transpose", [t(tensor)], name, perm=[0, 2, 3, 1])
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, list(model.tensors[tensor])))
    n, h, wd, c = model.tensors[model.input]
    graph = helper.make_graph(nodes, model.stem, [helper.make_tensor_value_info(
        "input", TensorProto.FLOAT, [n, c, h, wd])], outputs, inits)
    proto = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="zelvo-fx")
    proto.ir_version = 8
    onnx.checker.check_model(proto)
    return proto


# ---------------------------------------------------------------------------
# Runners

class OrtRunner:
    def __init__(self):
        if not os.path.isdir(ORT_DIR):
            raise SystemExit("onnxruntime-node is missing: run scripts/install-onnxruntime.sh")
        self.proc = subprocess.Popen(["node", RUNNER, ORT_DIR], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)

    def ask(self, **request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if "error" in answer:
            raise RuntimeError("onnxruntime: %s" % answer["error"])
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def fxnn_run(fxnn, stem, extra):
    out = subprocess.run([fxnn] + FXNN_COMMAND[stem] + ["--in", ref.PICTURES["astronaut"]] + extra,
                         check=True, capture_output=True, text=True).stdout
    return out


def fxnn_time(fxnn, stem, runs, kernels):
    out = fxnn_run(fxnn, stem, ["--bench", str(runs)] + (["--kernels", kernels] if kernels else []))
    m = re.search(r"mean ([\d.]+) ms, best ([\d.]+) ms, median ([\d.]+) ms", out)
    if not m:
        raise RuntimeError("unexpected fxnn output: %s" % out)
    return float(m.group(1)), float(m.group(2)), float(m.group(3))


def torch_time(net, x, runs):
    mean, best = ref.time_torch(net, x, runs)
    return mean, best


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--fxnn", required=True, help="path of the fxnn tool")
    ap.add_argument("--rounds", type=int, default=5, help="interleaved rounds (default 5)")
    ap.add_argument("--runs", type=int, default=100, help="timed runs per cell and round (default 100)")
    ap.add_argument("--kernels", choices=["scalar", "sse2", "avx2", "avx512"], help="engine variant (default: fastest)")
    ap.add_argument("--keep", help="folder to keep the exported ONNX graphs in")
    args = ap.parse_args()
    torch.set_num_threads(1)

    work = args.keep or tempfile.mkdtemp(prefix="fx-bench-")
    os.makedirs(work, exist_ok=True)
    ort = OrtRunner()
    cells = {}
    try:
        for stem in ref.MODEL_STEMS:
            model = ref.Model(stem)
            path = os.path.join(work, stem + ".onnx")
            onnx.save(to_onnx(model), path)
            ort.ask(cmd="load", name=stem, model=path)

            # The engine's own input and outputs on the demo picture, and ONNX
            # Runtime's on that input.
            dump = os.path.join(work, stem + ".engine.f32")
            fxnn_run(args.fxnn, stem, ["--dump", dump])
            values = np.fromfile(dump, dtype="<f4")
            n, h, wd, c = model.tensors[model.input]
            x = values[:n * h * wd * c].reshape(n, h, wd, c)
            np.ascontiguousarray(x.transpose(0, 3, 1, 2)).astype("<f4").tofile(os.path.join(work, stem + ".in.f32"))
            ort.ask(cmd="input", name=stem, file=os.path.join(work, stem + ".in.f32"), shape=[n, c, h, wd])
            outputs = ort.ask(cmd="run", name=stem, out=os.path.join(work, stem + ".ort"))["outputs"]
            offset = x.size
            worst = 0.0
            for _, file, dims in outputs:
                theirs = np.fromfile(file, dtype="<f4")
                ours = values[offset:offset + theirs.size]
                offset += theirs.size
                worst = max(worst, float(np.max(np.abs(ours - theirs) / np.maximum(1.0, np.abs(ours)))))
            if offset != values.size or worst > AGREEMENT:
                raise SystemExit("%s: ONNX Runtime and the engine disagree (%.3g relative; %d of %d values compared)"
                                 % (stem, worst, offset, values.size))
            print("%s: ONNX export checked, ONNX Runtime within %.2g of the engine" % (stem, worst), flush=True)

            torch_net = ref.TorchNetwork(model, fast=True)
            cells[stem] = {"macs": model.macs(), "torch_net": torch_net, "torch_in": x,
                           "engine": [], "torch": [], "ort": []}

        for round_index in range(args.rounds):
            for stem in ref.MODEL_STEMS:
                cell = cells[stem]
                cell["engine"].append(fxnn_time(args.fxnn, stem, args.runs, args.kernels))
                with torch.no_grad():
                    cell["torch"].append(torch_time(cell["torch_net"], cell["torch_in"], args.runs))
                answer = ort.ask(cmd="time", name=stem, runs=args.runs)
                cell["ort"].append((answer["mean"], answer["best"], answer["median"]))
                print("round %d %-20s engine %.3f ms, PyTorch %.3f ms, ONNX Runtime %.3f ms (means)" % (
                    round_index + 1, stem, cell["engine"][-1][0], cell["torch"][-1][0], cell["ort"][-1][0]),
                    flush=True)
    finally:
        ort.close()

    names = {"segmentation_square": "square segmentation (256x256)", "segmentation_wide": "wide segmentation (144x256)",
             "face_detection": "face detection (128x128)"}
    print()
    print("| Model | Multiply-adds | Engine | ONNX Runtime | PyTorch | Engine / ONNX Runtime | Engine / PyTorch "
          "| Medians: engine, ONNX Runtime, ratio |")
    print("|---|---|---|---|---|---|---|---|")
    for stem in ref.MODEL_STEMS:
        cell = cells[stem]
        best = {k: (min(r[0] for r in cell[k]), min(r[1] for r in cell[k])) for k in ("engine", "torch", "ort")}
        median = {k: sorted(r[2] for r in cell[k])[len(cell[k]) // 2] for k in ("engine", "ort")}
        macs = cell["macs"]
        print("| %s | %.1f M | %.2f ms (%.1f GMAC/s; best run %.2f) | %.2f ms (%.1f GMAC/s; best run %.2f) "
              "| %.2f ms | %.2f | %.2f | %.2f ms, %.2f ms, %.2f |" % (
                  names[stem], macs / 1e6, best["engine"][0], macs / best["engine"][0] / 1e6, best["engine"][1],
                  best["ort"][0], macs / best["ort"][0] / 1e6, best["ort"][1], best["torch"][0],
                  best["engine"][0] / best["ort"][0], best["engine"][0] / best["torch"][0],
                  median["engine"], median["ort"], median["engine"] / median["ort"]))
    print("\n(best round mean of %d interleaved rounds of %d timed runs each, and the median of the rounds' "
          "medians; one thread each)" % (args.rounds, args.runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
