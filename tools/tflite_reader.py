"""Minimal read-only parser for TFLite model files (FlatBuffers, schema "TFL3").

Only what the model-table converter needs: operator codes, the first subgraph's
tensors, inputs, outputs and operators, the builtin option tables of the
operators our engine knows, custom option bytes and constant buffers.

FlatBuffers layout in brief: the file starts with a uint32 offset to the root
table. A table starts with an int32 that, subtracted from the table position,
gives its vtable: uint16 vtable size, uint16 table size, then one uint16 per
field holding the field's offset inside the table (0 = field absent, default
value applies). Reference fields (tables, vectors, strings) hold a uint32
offset relative to the field's own position; a vector is a uint32 length
followed by its elements; a vector of tables holds such offsets per element.
"""

import struct

# TensorType
FLOAT32 = 0
FLOAT16 = 1
INT32 = 2

# BuiltinOperator codes used by the built-in networks.
BUILTIN_NAMES = {
    0: "ADD",
    1: "AVERAGE_POOL_2D",
    2: "CONCATENATION",
    3: "CONV_2D",
    4: "DEPTHWISE_CONV_2D",
    6: "DEQUANTIZE",
    14: "LOGISTIC",
    17: "MAX_POOL_2D",
    18: "MUL",
    19: "RELU",
    21: "RELU6",
    22: "RESHAPE",
    23: "RESIZE_BILINEAR",
    32: "CUSTOM",
    34: "PAD",
    40: "MEAN",
    97: "RESIZE_NEAREST_NEIGHBOR",
    117: "HARD_SWISH",
}


class FormatError(Exception):
    pass


class Table:
    """One FlatBuffers table: typed access to its fields by field index."""

    def __init__(self, buf, pos):
        self.buf = buf
        self.pos = pos
        if pos < 0 or pos + 4 > len(buf):
            raise FormatError("table offset %d outside the file" % pos)
        vt = pos - struct.unpack_from("<i", buf, pos)[0]
        if vt < 0 or vt + 4 > len(buf):
            raise FormatError("vtable offset %d outside the file" % vt)
        vt_size = struct.unpack_from("<H", buf, vt)[0]
        self.fields = [struct.unpack_from("<H", buf, vt + 4 + 2 * i)[0]
                       for i in range((vt_size - 4) // 2)]

    def _field_pos(self, index):
        if index < len(self.fields) and self.fields[index] != 0:
            return self.pos + self.fields[index]
        return None

    def scalar(self, index, fmt, default=0):
        p = self._field_pos(index)
        return default if p is None else struct.unpack_from("<" + fmt, self.buf, p)[0]

    def _target(self, index):
        p = self._field_pos(index)
        if p is None:
            return None
        return p + struct.unpack_from("<I", self.buf, p)[0]

    def table(self, index):
        t = self._target(index)
        return None if t is None else Table(self.buf, t)

    def vector_raw(self, index):
        """(element start, length) of a vector field, or None when absent."""
        t = self._target(index)
        if t is None:
            return None
        return t + 4, struct.unpack_from("<I", self.buf, t)[0]

    def vector(self, index, fmt):
        raw = self.vector_raw(index)
        if raw is None:
            return []
        start, n = raw
        size = struct.calcsize("<" + fmt)
        if start + n * size > len(self.buf):
            raise FormatError("vector runs past the end of the file")
        return list(struct.unpack_from("<%d%s" % (n, fmt), self.buf, start))

    def bytes(self, index):
        raw = self.vector_raw(index)
        if raw is None:
            return b""
        start, n = raw
        if start + n > len(self.buf):
            raise FormatError("byte vector runs past the end of the file")
        return bytes(self.buf[start:start + n])

    def string(self, index):
        return self.bytes(index).decode("utf-8")

    def tables(self, index):
        raw = self.vector_raw(index)
        if raw is None:
            return []
        start, n = raw
        out = []
        for i in range(n):
            p = start + 4 * i
            out.append(Table(self.buf, p + struct.unpack_from("<I", self.buf, p)[0]))
        return out


class Tensor:
    def __init__(self, t):
        self.shape = t.vector(0, "i")       # shape:[int]
        self.type = t.scalar(1, "b")        # type:TensorType
        self.buffer = t.scalar(2, "I")      # buffer:uint
        self.name = t.string(3)             # name:string


class Operator:
    def __init__(self, t, codes):
        self.opcode_index = t.scalar(0, "I")   # opcode_index:uint
        self.inputs = t.vector(1, "i")         # inputs:[int]
        self.outputs = t.vector(2, "i")        # outputs:[int]
        self.options_type = t.scalar(3, "B")   # builtin_options_type (union tag)
        self.options = t.table(4)              # builtin_options (union value)
        self.custom_options = t.bytes(5)       # custom_options:[ubyte]
        self.builtin, self.custom_code = codes[self.opcode_index]

    @property
    def name(self):
        if self.builtin == 32:
            return "CUSTOM:" + self.custom_code
        return BUILTIN_NAMES.get(self.builtin, "BUILTIN_%d" % self.builtin)

    # Option tables by operator; field indices follow the TFLite schema.
    def conv_options(self):
        o = self.options
        return dict(padding=o.scalar(0, "b"), stride_w=o.scalar(1, "i"),
                    stride_h=o.scalar(2, "i"), activation=o.scalar(3, "b"),
                    dilation_w=o.scalar(4, "i", 1), dilation_h=o.scalar(5, "i", 1))

    def depthwise_options(self):
        o = self.options
        return dict(padding=o.scalar(0, "b"), stride_w=o.scalar(1, "i"),
                    stride_h=o.scalar(2, "i"), depth_multiplier=o.scalar(3, "i"),
                    activation=o.scalar(4, "b"),
                    dilation_w=o.scalar(5, "i", 1), dilation_h=o.scalar(6, "i", 1))

    def pool_options(self):
        o = self.options
        return dict(padding=o.scalar(0, "b"), stride_w=o.scalar(1, "i"),
                    stride_h=o.scalar(2, "i"), filter_w=o.scalar(3, "i"),
                    filter_h=o.scalar(4, "i"), activation=o.scalar(5, "b"))

    def activation_option(self):
        """fused_activation_function of AddOptions / MulOptions (field 0)."""
        return 0 if self.options is None else self.options.scalar(0, "b")

    def concat_options(self):
        o = self.options
        return dict(axis=o.scalar(0, "i"), activation=o.scalar(1, "b"))

    def resize_bilinear_options(self):
        o = self.options
        if o is None:
            return dict(align_corners=0, half_pixel_centers=0)
        return dict(align_corners=o.scalar(2, "B"), half_pixel_centers=o.scalar(3, "B"))

    def resize_nearest_options(self):
        o = self.options
        if o is None:
            return dict(align_corners=0, half_pixel_centers=0)
        return dict(align_corners=o.scalar(0, "B"), half_pixel_centers=o.scalar(1, "B"))


class Model:
    def __init__(self, data):
        buf = memoryview(data)
        if len(buf) < 8 or bytes(buf[4:8]) != b"TFL3":
            raise FormatError("not a TFLite model (file identifier is not TFL3)")
        root = Table(buf, struct.unpack_from("<I", buf, 0)[0])
        self.version = root.scalar(0, "I")
        codes = []
        for c in root.tables(1):
            # builtin_code (field 3, int) superseded deprecated_builtin_code
            # (field 0, byte); older writers fill only the latter.
            code = max(c.scalar(0, "b"), c.scalar(3, "i"))
            codes.append((code, c.string(1)))
        subgraphs = root.tables(2)
        if not subgraphs:
            raise FormatError("model has no subgraph")
        g = subgraphs[0]
        self.tensors = [Tensor(t) for t in g.tables(0)]
        self.inputs = g.vector(1, "i")
        self.outputs = g.vector(2, "i")
        self.operators = [Operator(t, codes) for t in g.tables(3)]
        self._buffers = root.tables(4)

    def buffer_data(self, tensor_index):
        """Raw bytes of a constant tensor (empty for activations)."""
        b = self.tensors[tensor_index].buffer
        if b >= len(self._buffers):
            raise FormatError("tensor %d names buffer %d of %d" % (tensor_index, b, len(self._buffers)))
        return self._buffers[b].bytes(0)

    def int32_data(self, tensor_index):
        t = self.tensors[tensor_index]
        if t.type != INT32:
            raise FormatError("tensor %d (%s) is not int32" % (tensor_index, t.name))
        d = self.buffer_data(tensor_index)
        return list(struct.unpack("<%di" % (len(d) // 4), d))


def load(path):
    with open(path, "rb") as f:
        return Model(f.read())
