#include <malloc.h>

#include "base/memory.hpp"

namespace kest::base {

void keepFreedMemoryForReuse() {
  // Trim the heap only when 64 MB lie free at its top: compressor state is reused, not refaulted.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace kest::base
