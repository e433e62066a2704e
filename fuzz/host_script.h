// The plugMain fuzzer's input: a script of host calls, one operation byte
// followed by that operation's operand bytes (fuzz/byte_reader.h). Operands
// choose from tables of what a host can pass (sizes, values, handles,
// records); make_seeds.cpp writes seed scripts in the same form.
#pragma once
#include <cstdint>

namespace fx::fuzz {

enum class Op : uint8_t {
  Instantiate,    // size of viewport (w, h), null viewport?            code 18
  Deinstantiate,  // handle                                              code 19
  Process,        // handle, record shape, texture, sizes, framebuffer, leftover GL state   code 17
  SetParam,       // handle, index, value, null record?                  code 8
  GetParam,       // handle, which of 7 / 9 / 45, index
  Resize,         // handle, size (w, h), null viewport?                 code 23
  HostValues,     // handle, which of 20 / 38 / 39 / 40, value
  Connection,     // handle, connect or disconnect                       codes 21, 22
  GlobalQuery,    // code, index or record
  Library,        // initialise (34) or deinitialise (2)
  Raw,            // any code (u32), handle, null / integer / zeroed record
  GlReinit,       // live handle, de-init and/or re-init in place, size
  LogCallback,    // set or clear the host's log function
  Count,
};

// Handles a host may pass: none, one of the live instances, one it destroyed,
// or a value that was never a handle.
enum class HandleKind : uint8_t { Null, Live0, Live1, Live2, Live3, Stale, Bogus, Count };

// Sizes, from none to beyond any GL limit (index into kSizes).
constexpr uint32_t kSizes[] = {0,    1,     3,     7,      16,         48,         64,         160,
                               1000, 4000,  4096,  16384,  65535,      0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
constexpr uint32_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

// Parameter values: in range, on the edges, out of range, not numbers.
enum class ValueKind : uint8_t { Raw, Zero, One, Half, Negative, Huge, NaN, Infinity, MinusInfinity, Denormal, Count };

}  // namespace fx::fuzz
