#pragma once

// Included first by every kernel source: from here on the compiler may not
// fuse a multiplication and an addition into one fused multiply-add, whatever
// the build's flags (GCC contracts by default, and the AVX2 and AVX-512 target
// switches bring FMA instructions). Every product is rounded before it is
// added, as the scalar definitions do, so all kernel variants and machines
// give the same bits. A pragma rather than a build flag, so that a build
// without the flag cannot lose it.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
