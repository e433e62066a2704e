// Counts the C++ allocations the whole test process makes (this binary and any
// plugin library it loads) between begin and end. Linking allocation_counter.cpp
// replaces the global allocation functions of the test binary, so a test
// binary links it only when it means to count.
#pragma once

namespace fx::test {

// Resets the count and starts counting.
void beginCountingAllocations();
// Stops counting and returns the number of allocations made since begin.
long endCountingAllocations();

}  // namespace fx::test
