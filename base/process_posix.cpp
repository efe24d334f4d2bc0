/*
 * Asks getpid and widens its result to the type all platforms share.
 */
#include <unistd.h>

#include "base/process.hpp"

namespace kest::base {

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace kest::base
