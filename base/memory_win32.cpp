#include "base/memory.hpp"

namespace kest::base {

// The Windows heap keeps freed blocks for reuse by itself.
void keepFreedMemoryForReuse() {}

}  // namespace kest::base
