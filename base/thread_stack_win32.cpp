/*
 * Runs a stored function on a Windows thread that reserves a stack of the requested size. start
 * keeps the work and the thread handle in one heap object owned through a handle with end as its
 * deleter, so a failed start frees the work too. The thread reads the work through a bare pointer,
 * which moving the owner does not change.
 */
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <system_error>

#include "base/thread_stack.hpp"

namespace kest::base {

struct StackThread::Running {
  std::function<void()> work;
  // Null until the thread exists, which tells end whether to wait.
  HANDLE thread = nullptr;
};

namespace {

unsigned __stdcall runWork(void* work) {
  static_cast<std::function<void()>*>(work)->operator()();
  return 0;
}

}  // namespace

Result<StackThread> StackThread::start(std::size_t stackBytes, std::function<void()> work) {
  Handle running(new Running, end);
  running->work = std::move(work);
  // The size is a reservation of address space; pages are committed as the stack grows.
  auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), runWork, &running->work,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // _beginthreadex reports failure as 0 and leaves the reason in errno.
  if (handle == 0) {
    return std::unexpected(
        Error("cannot start a thread: " + std::error_code(errno, std::generic_category()).message()));
  }
  running->thread = reinterpret_cast<HANDLE>(handle);
  return StackThread(std::move(running));
}

void StackThread::end(Running* running) {
  if (running && running->thread) {
    // Closing a handle does not stop its thread, so the wait must come first: otherwise the delete
    // below could free work that is still running.
    WaitForSingleObject(running->thread, INFINITE);
    CloseHandle(running->thread);
  }
  delete running;
}

}  // namespace kest::base
