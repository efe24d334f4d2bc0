/*
 * Holds what StackThread needs on every platform: joining is destroying the handle, whose deleter
 * waits for the thread.
 */
#include "base/thread_stack.hpp"

namespace kest::base {

StackThread::StackThread(StackThread&& other) noexcept = default;

StackThread::~StackThread() = default;  // the handle's end() joins

// The handle is empty afterwards, so a second join or the destructor finds nothing left to wait
// for.
void StackThread::join() { running_.reset(); }

Result<> runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  Result<StackThread> thread = StackThread::start(stackBytes, work);
  if (!thread) return std::unexpected(thread.error());
  thread->join();
  return {};
}

}  // namespace kest::base
