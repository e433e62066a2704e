// Attribution of live heap bytes to our own modules (see heap_owners.h).
#include "tests/soak/heap_owners.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define FX_HEAP_OWNERS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FX_HEAP_OWNERS_OFF 1
#endif
#endif

#if !defined(FX_HEAP_OWNERS_OFF)

// The C library's allocator under its own names: what the replacements pass on to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace fx::soak {
namespace {

// Code ranges of the modules that matter for attribution.
struct CodeRange {
  std::uintptr_t begin, end;
};
constexpr int kMaxRanges = 32;
struct RangeSet {
  CodeRange ranges[kMaxRanges];
  int count = 0;
  bool contains(std::uintptr_t address) const {
    for (int i = 0; i < count; ++i) {
      if (address >= ranges[i].begin && address < ranges[i].end) return true;
    }
    return false;
  }
  void add(std::uintptr_t begin, std::uintptr_t end) {
    if (count < kMaxRanges) ranges[count++] = {begin, end};
  }
};
RangeSet ourCode;      // the executable and the plugin libraries
RangeSet runtimeCode;  // the C and C++ runtimes: allocate on behalf of their callers
std::atomic<bool> armed{false};
std::atomic<bool> tableFull{false};

// Live allocations of ours: pointer -> usable size, open addressing with
// linear probing, in memory of its own (mmap: the table must not allocate).
// Far more slots than our code ever holds live at once (thousands).
constexpr int kTableBits = 20;
constexpr size_t kTableSlots = size_t{1} << kTableBits;
constexpr size_t kMaxLoad = kTableSlots / 2;
struct Slot {
  std::uintptr_t pointer;  // 0: empty
  size_t bytes;
};
Slot* table = nullptr;
size_t liveEntries = 0;
std::atomic<size_t> ownedBytes{0};
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;

// Set while this thread is inside a replacement's bookkeeping: an allocation
// made by the stack walk itself (the unwinder loading) passes straight on.
thread_local bool inBookkeeping = false;

struct TableGuard {
  TableGuard() {
    while (tableLock.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  ~TableGuard() { tableLock.clear(std::memory_order_release); }
};

size_t slotOf(std::uintptr_t pointer) {
  return static_cast<size_t>(((pointer >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kTableBits));
}

void insert(void* pointer) {
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  const size_t bytes = malloc_usable_size(pointer);
  TableGuard guard;
  if (liveEntries >= kMaxLoad) {
    tableFull.store(true, std::memory_order_relaxed);
    return;
  }
  size_t i = slotOf(key);
  while (table[i].pointer != 0) i = (i + 1) & (kTableSlots - 1);
  table[i] = {key, bytes};
  ++liveEntries;
  ownedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void erase(void* pointer) {
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  TableGuard guard;
  size_t i = slotOf(key);
  while (table[i].pointer != key) {
    if (table[i].pointer == 0) return;  // not ours
    i = (i + 1) & (kTableSlots - 1);
  }
  ownedBytes.fetch_sub(table[i].bytes, std::memory_order_relaxed);
  --liveEntries;
  // Backward-shift deletion: entries after the hole that probed past it
  // move into it, so lookups never stop early at a false empty slot.
  size_t hole = i;
  for (size_t j = (i + 1) & (kTableSlots - 1); table[j].pointer != 0; j = (j + 1) & (kTableSlots - 1)) {
    const size_t home = slotOf(table[j].pointer);
    // j's entry may fill the hole when its home lies cyclically outside (hole, j].
    const bool homeBetween = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!homeBetween) {
      table[hole] = table[j];
      hole = j;
    }
  }
  table[hole] = {0, 0};
}

// Whether an allocation whose immediate caller returns to `caller` is ours.
// A caller inside the runtimes stands for its own caller: the stack is walked
// past the runtimes' frames to the first other one.
bool allocatedByUs(void* caller) {
  const auto address = reinterpret_cast<std::uintptr_t>(caller);
  if (!runtimeCode.contains(address)) return ourCode.contains(address);
  constexpr int kMaxFrames = 12;
  void* frames[kMaxFrames];
  const int depth = backtrace(frames, kMaxFrames);
  int i = 0;
  while (i < depth && frames[i] != caller) ++i;  // the frames of this file come first
  while (i < depth && runtimeCode.contains(reinterpret_cast<std::uintptr_t>(frames[i]))) ++i;
  return i < depth && ourCode.contains(reinterpret_cast<std::uintptr_t>(frames[i]));
}

void noteAllocation(void* pointer, void* caller) {
  if (pointer == nullptr || !armed.load(std::memory_order_acquire) || inBookkeeping) return;
  inBookkeeping = true;
  if (allocatedByUs(caller)) insert(pointer);
  inBookkeeping = false;
}

void noteFree(void* pointer) {
  if (pointer == nullptr || !armed.load(std::memory_order_acquire)) return;
  erase(pointer);
}

void* allocate(size_t size, void* caller) {
  void* pointer = __libc_malloc(size);
  noteAllocation(pointer, caller);
  return pointer;
}

void* allocateAligned(size_t alignment, size_t size, void* caller) {
  void* pointer = __libc_memalign(alignment, size);
  noteAllocation(pointer, caller);
  return pointer;
}

void release(void* pointer) {
  noteFree(pointer);
  __libc_free(pointer);
}

void* newOrThrow(size_t size, void* caller) {
  void* pointer = allocate(size == 0 ? 1 : size, caller);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void* newAlignedOrThrow(size_t size, std::align_val_t alignment, void* caller) {
  void* pointer = allocateAligned(static_cast<size_t>(alignment), size == 0 ? 1 : size, caller);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

struct ArmRequest {
  const std::vector<std::string>* ourModules;
};

bool endsWith(const char* text, const std::string& suffix) {
  const size_t length = std::strlen(text);
  return length >= suffix.size() && std::memcmp(text + length - suffix.size(), suffix.data(), suffix.size()) == 0;
}

int collectRanges(dl_phdr_info* info, size_t, void* data) {
  const auto& request = *static_cast<ArmRequest*>(data);
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  bool ours = name[0] == '\0';  // the executable
  for (const std::string& module : *request.ourModules) ours = ours || endsWith(name, module);
  const bool runtime = std::strstr(name, "/libstdc++.so") != nullptr || std::strstr(name, "/libc.so") != nullptr;
  if (!ours && !runtime) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    (ours ? ourCode : runtimeCode).add(begin, begin + segment.p_memsz);
  }
  return 0;
}

}  // namespace

void heapOwnersArm(const std::vector<std::string>& ourModules) {
  if (armed.load()) return;
  void* mapped = mmap(nullptr, kTableSlots * sizeof(Slot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  table = static_cast<Slot*>(mapped);
  ArmRequest request{&ourModules};
  dl_iterate_phdr(collectRanges, &request);
  // The first stack walk loads the unwinder: done here, not inside an allocation.
  void* frames[2];
  backtrace(frames, 2);
  armed.store(true, std::memory_order_release);
}

bool heapOwnersAvailable() { return armed.load() && !tableFull.load(); }

size_t heapOwnedByUs() { return ownedBytes.load(); }

}  // namespace fx::soak

// The replacements. Each passes its caller's return address on.
using fx::soak::allocate;
using fx::soak::allocateAligned;
using fx::soak::newAlignedOrThrow;
using fx::soak::newOrThrow;
using fx::soak::release;

extern "C" {
void* malloc(size_t size) { return allocate(size, __builtin_return_address(0)); }
void free(void* pointer) { release(pointer); }
void* calloc(size_t count, size_t size) {
  void* pointer = __libc_calloc(count, size);
  fx::soak::noteAllocation(pointer, __builtin_return_address(0));
  return pointer;
}
void* realloc(void* pointer, size_t size) {
  fx::soak::noteFree(pointer);
  void* moved = __libc_realloc(pointer, size);
  if (moved != nullptr) {
    fx::soak::noteAllocation(moved, __builtin_return_address(0));
  } else if (pointer != nullptr && size != 0) {
    fx::soak::noteAllocation(pointer, __builtin_return_address(0));  // failed: the old block stays
  }
  return moved;
}
void* reallocarray(void* pointer, size_t count, size_t size) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  fx::soak::noteFree(pointer);
  void* moved = __libc_realloc(pointer, bytes);
  if (moved != nullptr) {
    fx::soak::noteAllocation(moved, __builtin_return_address(0));
  } else if (pointer != nullptr && bytes != 0) {
    fx::soak::noteAllocation(pointer, __builtin_return_address(0));
  }
  return moved;
}
void* memalign(size_t alignment, size_t size) { return allocateAligned(alignment, size, __builtin_return_address(0)); }
void* aligned_alloc(size_t alignment, size_t size) {
  return allocateAligned(alignment, size, __builtin_return_address(0));
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* pointer = allocateAligned(alignment, size, __builtin_return_address(0));
  if (pointer == nullptr) return 12;  // ENOMEM
  *out = pointer;
  return 0;
}
void* valloc(size_t size) { return allocateAligned(4096, size, __builtin_return_address(0)); }
}

void* operator new(size_t size) { return newOrThrow(size, __builtin_return_address(0)); }
void* operator new[](size_t size) { return newOrThrow(size, __builtin_return_address(0)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size == 0 ? 1 : size, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size == 0 ? 1 : size, __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment) {
  return newAlignedOrThrow(size, alignment, __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return newAlignedOrThrow(size, alignment, __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(static_cast<size_t>(alignment), size == 0 ? 1 : size, __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(static_cast<size_t>(alignment), size == 0 ? 1 : size, __builtin_return_address(0));
}
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { release(pointer); }

#else  // AddressSanitizer replaces the allocator: no attribution.

namespace fx::soak {
void heapOwnersArm(const std::vector<std::string>&) {}
bool heapOwnersAvailable() { return false; }
size_t heapOwnedByUs() { return 0; }
}  // namespace fx::soak

#endif
