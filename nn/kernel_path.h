#pragma once

namespace fx {

// Instruction-set variants of the kernels. All give bit-identical results;
// they differ only in speed.
enum class KernelPath {
  Scalar,  // the plain definitions
  Sse2,    // four floats at a time (every x86-64 CPU)
  Avx2,    // eight floats at a time, where the CPU has AVX2
  Avx512,  // sixteen floats at a time, where the CPU has AVX-512F
};

// Every variant, narrowest first.
constexpr KernelPath kKernelPaths[] = {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2, KernelPath::Avx512};

// Whether this build and this CPU can run the given path.
bool kernelPathSupported(KernelPath path);

// The fastest supported path, determined once.
KernelPath bestKernelPath();

}  // namespace fx
