#pragma once
// Running work on a thread of its own with a stack of a chosen size. Libraries that recurse
// once per level of a document's nesting need more stack than a process's main thread has
// on some systems (Windows gives it about 2 MiB); a thread with a large reserved stack gives
// them the same room everywhere. Only address space is reserved up front: memory is taken
// as the stack actually grows.

#include <cstddef>
#include <functional>
#include <memory>

#include "base/error.hpp"

namespace kest::base {

// A thread running `work` until it returns; joined at the latest when destroyed.
class StackThread {
 public:
  // Starts `work` (which must not throw) on a thread whose stack holds `stackBytes`. Fails
  // with "cannot start a thread: REASON" when the system cannot start one.
  static Result<StackThread> start(std::size_t stackBytes, std::function<void()> work);

  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&&) = delete;
  ~StackThread();

  // Waits until the work has returned.
  void join();

 private:
  // The thread and its work; platform code makes it and ends it (joining the thread).
  struct Running;
  static void end(Running* running);
  using Handle = std::unique_ptr<Running, void (*)(Running*)>;
  explicit StackThread(Handle running) : running_(std::move(running)) {}
  Handle running_;
};

// Runs `work` on a new thread whose stack holds `stackBytes`, and returns when it has
// finished. Fails (without running `work`) when no such thread can be started.
Result<> runWithStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace kest::base
