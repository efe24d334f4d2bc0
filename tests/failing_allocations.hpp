#pragma once
// For test programs that run the code as memory runs out: a program that links
// failing_allocations.cpp has its global operator new replaced, so that while a test sets
// a limit every allocation of that many bytes or more fails, as it does when memory is
// exhausted, or just the one after a number of them, as when one large request finds no room
// (in the libraries' own allocations too).

#include <atomic>
#include <cstddef>

namespace kest::testutil {

// Allocations of this many bytes or more fail; SIZE_MAX, the start, lets every one through.
extern std::atomic<std::size_t> failAllocationsFrom;
// Allocations that still succeed before one fails; negative, the start and after that one
// failure: no count.
extern std::atomic<long long> allocationsLeft;

}  // namespace kest::testutil
