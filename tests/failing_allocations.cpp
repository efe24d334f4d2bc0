/*
 * Builds the global operator new and delete on malloc and free, with one function testing both
 * limits for the throwing and the nothrow forms alike.
 */
#include "tests/failing_allocations.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kest::testutil {

std::atomic<std::size_t> failAllocationsFrom{SIZE_MAX};
std::atomic<long long> allocationsLeft{-1};

}  // namespace kest::testutil

namespace {

// Whether this is the allocation the count was set for; counts it down otherwise.
bool countUsedUp() {
  long long left = kest::testutil::allocationsLeft.load(std::memory_order_relaxed);
  // A failed exchange reloads `left`, and a successful one leaves it at the value before the
  // decrement. From 2, two calls take 2 and 1 and succeed; the third swaps 0 for -1 and fails, and
  // later calls skip the loop.
  while (left >= 0 && !kest::testutil::allocationsLeft.compare_exchange_weak(left, left - 1)) {}
  return left == 0;
}

void* allocate(std::size_t size) {
  // The size test comes first, so an allocation it refuses does not use up the count.
  if (size >= kest::testutil::failAllocationsFrom.load(std::memory_order_relaxed) || countUsedUp())
    throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) { return nullptr; }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
