#pragma once
// Running work on a thread of its own with a stack of a chosen size, and waiting for it.
// Libraries that recurse once per level of a document's nesting need more stack than a
// process's main thread has on some systems (Windows gives it about 2 MiB); a thread with
// a large reserved stack gives them the same room everywhere. Only address space is
// reserved up front: memory is taken as the stack actually grows.

#include <cstddef>
#include <functional>

#include "base/error.hpp"

namespace kest::base {

// Runs `work` on a new thread whose stack holds `stackBytes`, and returns when it has
// finished. `work` must not throw. Fails (without running `work`) when no such thread can
// be started.
Result<> runWithStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace kest::base
