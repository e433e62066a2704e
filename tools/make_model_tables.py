#!/usr/bin/python3
"""Converts the three pretrained TFLite networks into our C++ model tables.

    /usr/bin/python3 tools/make_model_tables.py [--src DIR] [--out DIR] [--check]

DIR (--src) holds the .tflite files unpacked by tools/fetch_models.sh. For
each network the script checks the file's SHA-256, reads it with our own
FlatBuffers reader, folds every DEQUANTIZE step into the operation that uses
its result (the weights stay binary16, exactly as stored), renumbers the
tensors so that operation i writes tensor i + 1, checks the shape rules our
engine relies on and the SHA-256 of the packed weight array, and writes
nn/models/<stem>.cpp (tensor and operation tables, the ModelDesc) plus
nn/models/<stem>_weights.inc (the binary16 array). With --check nothing is
written; the script only verifies that the committed sources are up to date.

Standard library only, so it runs with any Python 3.
"""

import argparse
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_reader as tfl  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SRC = os.path.join(REPO, ".deps", "models")

SEGMENTATION_PACKAGE = "@mediapipe/selfie_segmentation@0.1.1675465747"
FACE_PACKAGE = "@mediapipe/face_detection@0.4.1657300184"

MODELS = [
    dict(stem="segmentation_square", constant="segmentationSquare",
         title="square person-segmentation network (256x256 input)",
         file="selfie_segmentation.tflite", package=SEGMENTATION_PACKAGE,
         file_sha256="8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27",
         weights_sha256="524c3ddbabb43e75361d684b4f1188a00345aa2388506838545e15e9291dd41e",
         tensors=137, ops=136, weights=106401, subnormals=42, outputs=[136]),
    dict(stem="segmentation_wide", constant="segmentationWide",
         title="wide person-segmentation network (144x256 input)",
         file="selfie_segmentation_landscape.tflite", package=SEGMENTATION_PACKAGE,
         file_sha256="4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894",
         weights_sha256="e2344f734125e7aa5ee4ba5c2972a2875c460acd16834f73052033450fb70d2c",
         tensors=137, ops=136, weights=106401, subnormals=33, outputs=[136]),
    dict(stem="face_detection", constant="faceDetection",
         title="short-range face-detection network (128x128 input)",
         file="face_detection_short_range.tflite", package=FACE_PACKAGE,
         file_sha256="3bc182eb9f33925d9e58b5c8d59308a760f4adea8f282370e428c51212c26633",
         weights_sha256="8d9dd1abc34f3fc4170b0b99a9e10af97600bface36239de7539a88a0ae9aa09",
         tensors=91, ops=90, weights=101390, subnormals=191, outputs=[90, 89]),
]

# Our operation kinds (fx::OpKind).
KIND_NAMES = {
    1: "Conv", 2: "DepthwiseConv", 3: "HardSwish", 4: "Relu", 5: "Relu6",
    6: "Sigmoid", 7: "Add", 8: "Mul", 9: "GlobalAveragePool", 10: "AveragePool",
    11: "MaxPool", 12: "Resize", 13: "Pad", 14: "Reshape", 15: "Concat",
    16: "TransposedConv",
}
WEIGHTED = (1, 2, 16)

# TFLite fused activation -> fx::Activation (NONE, RELU, RELU6).
ACTIVATIONS = {0: 0, 1: 1, 3: 2}


class ConversionError(Exception):
    pass


def fail(msg):
    raise ConversionError(msg)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            h.update(chunk)
    return h.hexdigest()


def shape4(shape):
    """Rank 1 to 4 TFLite shape -> n, h, w, c (leading ones added)."""
    if not 1 <= len(shape) <= 4:
        fail("tensor of rank %d" % len(shape))
    return [1] * (4 - len(shape)) + list(shape)


def activation(code, where):
    if code not in ACTIVATIONS:
        fail("%s: fused activation %d has no counterpart" % (where, code))
    return ACTIVATIONS[code]


def count(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def convert(model):
    """Returns (tensors, ops, weight bytes) in our numbering and layout."""
    # Results of DEQUANTIZE steps: float32 tensor -> binary16 source tensor.
    dequantized = {}
    ops = []
    for op in model.operators:
        if op.name == "DEQUANTIZE":
            src = model.tensors[op.inputs[0]]
            if src.type != tfl.FLOAT16 or not model.buffer_data(op.inputs[0]):
                fail("DEQUANTIZE of a tensor that is not constant binary16 (%s)" % src.name)
            dequantized[op.outputs[0]] = op.inputs[0]
        else:
            ops.append(op)

    if len(model.inputs) != 1:
        fail("expected one input, found %d" % len(model.inputs))
    number = {model.inputs[0]: 0}  # TFLite tensor -> our tensor index
    tensors = [shape4(model.tensors[model.inputs[0]].shape)]
    rows = []
    weights = bytearray()

    def ours(t, where):
        if t not in number:
            fail("%s reads tensor %d (%s) before it is written" % (where, t, model.tensors[t].name))
        return number[t]

    def take_constant(t, where):
        """Appends a folded binary16 constant, returns its offset in values."""
        if t not in dequantized:
            fail("%s: weight tensor %s is not a dequantized binary16 constant"
                 % (where, model.tensors[t].name))
        data = model.buffer_data(dequantized[t])
        if len(data) != 2 * count(model.tensors[t].shape):
            fail("%s: constant %s has %d bytes for shape %s"
                 % (where, model.tensors[t].name, len(data), model.tensors[t].shape))
        offset = len(weights) // 2
        weights.extend(data)
        return offset

    for i, op in enumerate(ops):
        where = "operation %d (%s)" % (i, op.name)
        if len(op.outputs) != 1:
            fail("%s has %d outputs" % (where, len(op.outputs)))
        out_t = op.outputs[0]
        out_shape = shape4(model.tensors[out_t].shape)
        in_shape = shape4(model.tensors[op.inputs[0]].shape)
        # kind, in0, in1, out, strideX, strideY, padding, activation,
        # weightOffset, biasOffset, kernelH, kernelW
        row = [0, ours(op.inputs[0], where), -1, i + 1, 0, 0, 0, 0, 0, 0, 0, 0]
        name = op.name

        if name in ("CONV_2D", "DEPTHWISE_CONV_2D", "CUSTOM:Convolution2DTransposeBias"):
            w_shape = model.tensors[op.inputs[1]].shape
            if name == "CONV_2D":
                o = op.conv_options()
                row[0] = 1
            elif name == "DEPTHWISE_CONV_2D":
                o = op.depthwise_options()
                if o["depth_multiplier"] != 1 or w_shape[0] != 1:
                    fail("%s: depth multiplier other than 1" % where)
                row[0] = 2
            else:
                # Options: three int32 values, padding code then the strides.
                if len(op.custom_options) != 12:
                    fail("%s: %d option bytes, expected 12" % (where, len(op.custom_options)))
                pad, sw, sh = struct.unpack("<3i", op.custom_options)
                o = dict(padding=pad, stride_w=sw, stride_h=sh, activation=0)
                row[0] = 16
            if o.get("dilation_w", 1) != 1 or o.get("dilation_h", 1) != 1:
                fail("%s: dilated convolution" % where)
            if len(w_shape) != 4:
                fail("%s: weight tensor of rank %d" % (where, len(w_shape)))
            # Stored [Cout][kh][kw][Cin] (depthwise [1][kh][kw][C]): our layout.
            cout = out_shape[3]
            cin = 1 if row[0] == 2 else in_shape[3]
            expect = [1, w_shape[1], w_shape[2], cout] if row[0] == 2 else [cout, w_shape[1], w_shape[2], cin]
            if list(w_shape) != expect:
                fail("%s: weight shape %s, expected %s" % (where, w_shape, expect))
            if len(op.inputs) < 3 or op.inputs[2] < 0:
                fail("%s has no bias" % where)
            row[4], row[5] = o["stride_w"], o["stride_h"]
            row[6] = o["padding"]
            row[7] = activation(o["activation"], where)
            row[10], row[11] = w_shape[1], w_shape[2]
            row[8] = take_constant(op.inputs[1], where)
            row[9] = take_constant(op.inputs[2], where)
        elif name in ("HARD_SWISH", "RELU", "RELU6", "LOGISTIC"):
            row[0] = {"HARD_SWISH": 3, "RELU": 4, "RELU6": 5, "LOGISTIC": 6}[name]
        elif name in ("ADD", "MUL"):
            row[0] = 7 if name == "ADD" else 8
            row[2] = ours(op.inputs[1], where)
            row[7] = activation(op.activation_option(), where)
        elif name in ("AVERAGE_POOL_2D", "MAX_POOL_2D"):
            o = op.pool_options()
            whole = (name == "AVERAGE_POOL_2D" and out_shape[1:3] == [1, 1]
                     and [o["filter_h"], o["filter_w"]] == in_shape[1:3] and o["padding"] == 1)
            # A valid average pool whose window is the whole input is a
            # global average pool; its window fields are kept as stored.
            row[0] = 9 if whole else (10 if name == "AVERAGE_POOL_2D" else 11)
            row[4], row[5], row[6] = o["stride_w"], o["stride_h"], o["padding"]
            row[7] = activation(o["activation"], where)
            row[10], row[11] = o["filter_h"], o["filter_w"]
        elif name == "MEAN":
            axes = sorted(a % 4 for a in model.int32_data(op.inputs[1]))
            if axes != [1, 2] or out_shape[1:3] != [1, 1]:
                fail("%s: mean over axes %s" % (where, axes))
            row[0] = 9
        elif name in ("RESIZE_BILINEAR", "RESIZE_NEAREST_NEIGHBOR"):
            size = model.int32_data(op.inputs[1])
            if size != out_shape[1:3]:
                fail("%s: size %s but output shape %s" % (where, size, out_shape))
            row[0] = 12
            if name == "RESIZE_BILINEAR":
                o = op.resize_bilinear_options()
                row[6] = 0
            else:
                o = op.resize_nearest_options()
                row[6] = 1
                if o["align_corners"] or o["half_pixel_centers"]:
                    fail("%s: nearest resize with alignment flags" % where)
            row[4], row[5] = o["align_corners"], o["half_pixel_centers"]
        elif name == "PAD":
            p = model.int32_data(op.inputs[1])
            rank = len(model.tensors[op.inputs[0]].shape)
            if len(p) != 2 * rank or any(p[:2 * (rank - 3)] if rank > 3 else []):
                fail("%s: paddings %s" % (where, p))
            p = [0] * (8 - len(p)) + p
            row[0] = 13
            # rows above, below, columns left, right, channels in front, behind
            row[4], row[5], row[6], row[7], row[8], row[9] = p[2:8]
        elif name == "RESHAPE":
            row[0] = 14
            if count(in_shape) != count(out_shape):
                fail("%s: element counts differ" % where)
        elif name == "CONCATENATION":
            o = op.concat_options()
            rank = len(model.tensors[out_t].shape)
            axis = o["axis"] % rank
            row[0] = 15
            row[2] = ours(op.inputs[1], where)
            row[7] = activation(o["activation"], where)
            if len(op.inputs) != 2 or row[7] != 0:
                fail("%s: only two-operand concatenation without activation" % where)
            if axis == rank - 1:
                row[4] = 3
            else:
                # Joining along an outer axis equals joining the element
                # sequences end to end when every dimension before it is 1.
                if count(model.tensors[out_t].shape[:axis]) != 1:
                    fail("%s: concatenation along axis %d of %s" % (where, axis, model.tensors[out_t].shape))
                row[4] = axis  # below rank - 1 <= 3, so never read as a channel join
        else:
            fail("%s has no counterpart in our engine" % where)

        number[out_t] = i + 1
        tensors.append(out_shape)
        rows.append(row)

    outputs = [ours(t, "graph output") for t in model.outputs]
    return tensors, rows, bytes(weights), outputs


def check_shapes(tensors, rows):
    """The shape rules the engine's kernels take for granted."""
    def ceil_div(a, b):
        return -(-a // b)

    for i, r in enumerate(rows):
        kind, a, b, o = r[0], r[1], r[2], r[3]
        _, hi, wi, ci = tensors[a]
        _, ho, wo, co = tensors[o]
        where = "operation %d (%s)" % (i, KIND_NAMES[kind])
        if o != i + 1:
            fail("%s writes tensor %d" % (where, o))
        if not (0 <= a <= i and (b == -1 or 0 <= b <= i)):
            fail("%s reads a later tensor" % where)
        sx, sy, pad, kh, kw = r[4], r[5], r[6], r[10], r[11]
        if kind in (1, 2, 10, 11):
            if pad == 0:
                want = (ceil_div(hi, sy), ceil_div(wi, sx))
            else:
                want = ((hi - kh) // sy + 1, (wi - kw) // sx + 1)
            if (ho, wo) != want:
                fail("%s: output %dx%d, expected %dx%d" % ((where, ho, wo) + want))
            if kind != 1 and co != ci:
                fail("%s changes the channel count" % where)
        elif kind == 16:
            if (ho, wo) != ((hi - 1) * sy + kh, (wi - 1) * sx + kw):
                fail("%s: output size" % where)
        elif kind in (3, 4, 5, 6):
            if tensors[a] != tensors[o]:
                fail("%s changes the shape" % where)
        elif kind in (7, 8):
            for t in (a, b):
                if count(tensors[t]) not in (count(tensors[o]), co):
                    fail("%s: operand %d does not fit the output" % (where, t))
        elif kind == 9:
            if (ho, wo, co) != (1, 1, ci):
                fail("%s: output shape" % where)
        elif kind == 13:
            if (ho, wo, co) != (hi + r[4] + r[5], wi + r[6] + r[7], ci + r[8] + r[9]):
                fail("%s: output shape" % where)
        elif kind == 14:
            if count(tensors[a]) != count(tensors[o]):
                fail("%s: element counts differ" % where)
        elif kind == 15:
            if r[4] == 3:
                if (ho, wo) != (hi, wi) or co != ci + tensors[b][3]:
                    fail("%s: output shape" % where)
            elif count(tensors[o]) != count(tensors[a]) + count(tensors[b]):
                fail("%s: output count" % where)


def subnormal_count(weights):
    n = 0
    for (h,) in struct.iter_unpack("<H", weights):
        if (h & 0x7C00) == 0 and (h & 0x03FF) != 0:
            n += 1
    return n


def same_padding(size_in, size_out, stride, kernel, padding):
    total = (size_out - 1) * stride + kernel - size_in
    return total // 2 if padding == 0 and total > 0 else 0


def inside_taps(size_in, size_out, stride, kernel, padding):
    """Window taps that fall inside the input along one axis, summed over outputs."""
    start = -same_padding(size_in, size_out, stride, kernel, padding)
    return sum(1 for o in range(size_out) for k in range(kernel) if 0 <= o * stride + start + k < size_in)


def mac_count(tensors, rows):
    """Multiply-accumulates of one run, counting only taps inside the input."""
    macs = 0
    for r in rows:
        _, hi, wi, ci = tensors[r[1]]
        _, ho, wo, co = tensors[r[3]]
        if r[0] in (1, 2):
            taps = inside_taps(hi, ho, r[5], r[10], r[6]) * inside_taps(wi, wo, r[4], r[11], r[6])
            macs += taps * co * (ci if r[0] == 1 else 1)
        elif r[0] == 16:
            macs += hi * wi * co * r[10] * r[11] * ci
    return macs


def generate_cpp(model, tensors, rows, weights, outputs, file_sha):
    n_weights = len(weights) // 2
    out2 = outputs[1] if len(outputs) > 1 else -1
    head = [
        "// Generated by tools/make_model_tables.py; do not edit.",
        "// %s: %s" % (model["constant"], model["title"]),
        "// Converted from %s of the npm package %s" % (model["file"], model["package"]),
        "// (SHA-256 %s), Apache License 2.0, see NOTICE." % file_sha,
        "// Binary16 weights as stored there, dequantize steps folded into the",
        "// operations that use them; packed weights SHA-256",
        "// %s." % model["weights_sha256"],
    ]
    lines = head + [
        "",
        '#include "nn/models/models.h"',
        "",
        "namespace fx::models {",
        "namespace {",
        "",
        "// n, h, w, c",
        "constexpr TensorDesc kTensors[%d] = {" % len(tensors),
    ]
    for i, t in enumerate(tensors):
        lines.append("    {%d, %d, %d, %d},  // %d" % (t[0], t[1], t[2], t[3], i))
    lines += [
        "};",
        "",
        "// kind, in0, in1, out, strideX, strideY, padding, activation,",
        "// weightOffset, biasOffset, kernelH, kernelW",
        "constexpr OpDesc kOps[%d] = {" % len(rows),
    ]
    for i, r in enumerate(rows):
        lines.append("    {OpKind::%s, %s},  // %d" % (KIND_NAMES[r[0]], ", ".join(str(v) for v in r[1:]), i))
    lines += [
        "};",
        "",
        "constexpr uint16_t kWeights[%d] = {" % n_weights,
        '#include "nn/models/%s_weights.inc"' % model["stem"],
        "};",
        "",
        "}  // namespace",
        "",
        "extern const ModelDesc %s = {" % model["constant"],
        "    kTensors, %d, kOps, %d, kWeights, %d," % (len(tensors), len(rows), n_weights),
        "    %d, %d, %d, %d," % (0, outputs[0], out2, len(outputs)),
        "};",
        "",
        "}  // namespace fx::models",
        "",
    ]
    cpp = "\n".join(lines)

    values = [h for (h,) in struct.iter_unpack("<H", weights)]
    inc = head[:1] + ["// Binary16 weights of fx::models::%s, included by %s.cpp." % (model["constant"], model["stem"])]
    for k in range(0, len(values), 12):
        inc.append(" ".join("0x%04x," % v for v in values[k:k + 12]))
    inc.append("")
    return cpp, "\n".join(inc)


def process(model, src, out_dir, check):
    path = os.path.join(src, model["file"])
    if not os.path.isfile(path):
        fail("%s not found (run tools/fetch_models.sh first)" % path)
    file_sha = sha256_file(path)
    if file_sha != model["file_sha256"]:
        fail("%s: SHA-256 %s, expected %s" % (model["file"], file_sha, model["file_sha256"]))
    tensors, rows, weights, outputs = convert(tfl.load(path))
    check_shapes(tensors, rows)

    pos = 0
    for r in rows:
        if r[0] in WEIGHTED:
            cout = tensors[r[3]][3]
            cin = 1 if r[0] == 2 else tensors[r[1]][3]
            if r[8] != pos or r[9] != pos + r[10] * r[11] * cout * cin:
                fail("weight slices do not tile the array")
            pos = r[9] + cout
    n_weights = len(weights) // 2
    if pos != n_weights:
        fail("weight slices end at %d of %d" % (pos, n_weights))

    facts = dict(tensors=len(tensors), ops=len(rows), weights=n_weights,
                 subnormals=subnormal_count(weights), outputs=outputs)
    for key, value in facts.items():
        if value != model[key]:
            fail("%s: %s is %s, expected %s" % (model["file"], key, value, model[key]))
    weights_sha = hashlib.sha256(weights).hexdigest()
    if weights_sha != model["weights_sha256"]:
        fail("%s: packed weights SHA-256 %s, expected %s" % (model["file"], weights_sha, model["weights_sha256"]))

    cpp, inc = generate_cpp(model, tensors, rows, weights, outputs, file_sha)
    targets = {os.path.join(out_dir, model["stem"] + ".cpp"): cpp,
               os.path.join(out_dir, model["stem"] + "_weights.inc"): inc}
    stale = []
    for target, text in targets.items():
        current = None
        if os.path.exists(target):
            with open(target, encoding="utf-8") as f:
                current = f.read()
        if current != text:
            stale.append(target)
            if not check:
                with open(target, "w", encoding="utf-8") as f:
                    f.write(text)
    print("%-22s %3d tensors %3d ops %6d weights %3d subnormal %5.1f M MACs  weights SHA-256 ok%s"
          % (model["stem"], len(tensors), len(rows), n_weights, facts["subnormals"],
             mac_count(tensors, rows) / 1e6,
             ("  (%s)" % ("STALE" if check else "written")) if stale else ""))
    return stale


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--src", default=DEFAULT_SRC, help="folder with the .tflite files")
    ap.add_argument("--out", default=os.path.join(REPO, "nn", "models"), help="output folder")
    ap.add_argument("--check", action="store_true", help="verify only, write nothing")
    args = ap.parse_args()
    try:
        stale = []
        for model in MODELS:
            stale += process(model, args.src, args.out, args.check)
    except (ConversionError, tfl.FormatError, OSError) as e:
        print("make_model_tables: %s" % e, file=sys.stderr)
        return 1
    if args.check and stale:
        print("make_model_tables: committed sources differ from the conversion: %s" % ", ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
