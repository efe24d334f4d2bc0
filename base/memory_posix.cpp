#include <malloc.h>

#include <cstdlib>

#include "base/memory.hpp"

namespace kest::base {

void keepFreedMemoryForReuse() {
  // Trim the heap only when 64 MB lie free at its top, and take blocks of up to 32 MB from
  // the heap rather than from mappings of their own: freed memory is reused, not refaulted.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The heap of a thread other than the main one grows by what each request lacks, for small
  // requests a page at a time, each step a system call (thousands for a split): one request
  // of 16 MB, given back at once, makes it grow in one step. Memory is taken only as it is
  // used.
  void* volatile block = std::malloc(16 << 20);
  std::free(block);
}

}  // namespace kest::base
