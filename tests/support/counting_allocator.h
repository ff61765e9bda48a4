// Counts heap allocations (operator new) so that benchmarks and tests can prove a path
// allocates nothing. Link counting_allocator.cpp into the one executable that uses it.
#pragma once

#include <cstdint>

namespace tessaro::testing {

// Allocations counted so far in the whole process.
std::uint64_t AllocationCount();

// Switches counting for the calling thread (on by default), e.g. off for a thread whose
// allocations are not under test.
void CountAllocationsOnThisThread(bool on);

}  // namespace tessaro::testing
