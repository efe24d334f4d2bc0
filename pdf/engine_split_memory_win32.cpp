#include "pdf/engine_split_memory.hpp"

namespace kest::pdf {

// The Windows heap keeps freed blocks for reuse by itself.
void keepFreedMemoryForReuse() {}

}  // namespace kest::pdf
