#pragma once

// Which vectorised kernel variants this build contains. SSE2 is part of every
// x86-64 CPU; the AVX2 and AVX-512 variants are compiled in as well and chosen
// at run time only when the CPU reports AVX2, or AVX-512F (and AVX2), in
// kernel_path.cpp. A build can leave them out by defining FX_NN_NO_AVX2
// (which leaves out both) or FX_NN_NO_AVX512. Those files switch their
// instruction set with GCC's target pragma, hence GCC only.

#if defined(__x86_64__) || defined(_M_X64)
#define FX_NN_X86 1
#if defined(__GNUC__) && !defined(__clang__) && !defined(FX_NN_NO_AVX2)
#define FX_NN_AVX2 1
#if !defined(FX_NN_NO_AVX512)
#define FX_NN_AVX512 1
#endif
#endif
#endif
