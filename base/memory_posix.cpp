#include <malloc.h>

#include "base/memory.hpp"

namespace kest::base {

void keepFreedMemoryForReuse() {
  // Trim the heap only when 64 MB lie free at its top, and take blocks of up to 32 MB from
  // the heap rather than from mappings of their own: freed memory is reused, not refaulted.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace kest::base
