#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* countedAllocate(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* countedAllocateNoThrow(std::size_t size) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace fx::test {

void beginCountingAllocations() {
  gAllocations = 0;
  gCounting = true;
}

long endCountingAllocations() {
  gCounting = false;
  return gAllocations.load();
}

}  // namespace fx::test

// Every form that allocates, the nothrow ones too (Mesa's shader compiler uses
// them), so each block the replaced delete frees came from the same malloc.
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocateNoThrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
