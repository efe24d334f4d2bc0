/*
 * Asks GetCurrentProcessId, whose 32-bit result widens to 64 bits without loss.
 */
#include <windows.h>

#include "base/process.hpp"

namespace kest::base {

std::uint64_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace kest::base
