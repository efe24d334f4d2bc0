#include <process.h>
#include <windows.h>

#include <cerrno>
#include <system_error>

#include "base/thread_stack.hpp"

namespace kest::base {

namespace {

unsigned __stdcall runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

Result<> runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  // The size is a reservation of address space; pages are committed as the stack grows.
  auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), runWork,
                               const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    return std::unexpected(
        Error("cannot start a thread: " + std::error_code(errno, std::generic_category()).message()));
  }
  HANDLE thread = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace kest::base
