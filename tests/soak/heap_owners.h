// Who holds the heap: the bytes allocated by our own code (the soak, the host
// library linked into it, the plugin libraries it loads) told apart from the
// bytes of everything else in the process (the GL driver, its shader
// compiler, the C and C++ runtimes).
//
// The soak's heap check needs the split: the software rasteriser fills caches
// of its own at moments that depend on timing (a shader variant compiled the
// first time a rare state meets a rare frame), which shows as a one-time step
// in the process's heap that no leak of ours explains; a leak of ours, on the
// other hand, may be a few hundred bytes a round, well inside the noise of the
// driver's bookkeeping. Counting our bytes alone lets the check on them be
// exact while the driver's are only bounded.
//
// How: this file's translation unit replaces malloc, calloc, realloc, free,
// the aligned allocators and every form of operator new and delete for the
// whole process (the soak executable exports them, so the plugin libraries
// and the driver bind to them). Each allocation is passed on to the C
// library; one whose caller's code lies in one of our modules is also entered
// in a table of live allocations (pointer and usable size), and leaves it when
// freed. An allocation made inside the C++ runtime on behalf of a caller (a
// std::string growing, a std::thread starting) is attributed to the first
// caller on the stack outside that runtime.
//
// Nothing is attributed before heapOwnersArm() is called, and not at all in a
// build with AddressSanitizer (its allocator replaces these functions) or when
// the table is full (heapOwnersAvailable() then says so).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace fx::soak {

// Starts attributing: our modules are the executable and every loaded module
// whose path ends with one of ourModules (the plugin libraries). Call once,
// after those modules are loaded, from the main thread.
void heapOwnersArm(const std::vector<std::string>& ourModules);

// Whether attribution runs (armed, supported by the build, table not full).
bool heapOwnersAvailable();

// Live bytes (usable sizes) allocated by our modules since arming.
std::size_t heapOwnedByUs();

}  // namespace fx::soak
