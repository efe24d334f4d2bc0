#include <malloc.h>

#include "pdf/engine_split_memory.hpp"

namespace kest::pdf {

void keepFreedMemoryForReuse() {
  // Trim the heap only when 64 MB lie free at its top: compressor state is reused, not refaulted.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace kest::pdf
