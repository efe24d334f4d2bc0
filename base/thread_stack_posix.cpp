#include <pthread.h>

#include <system_error>

#include "base/thread_stack.hpp"

namespace kest::base {

namespace {

void* runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

Error threadError(int code) {
  return Error("cannot start a thread: " + std::error_code(code, std::generic_category()).message());
}

}  // namespace

Result<> runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return std::unexpected(threadError(code));
  pthread_t thread;
  int code = pthread_attr_setstacksize(&attributes, stackBytes);
  if (code == 0) code = pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (code != 0) return std::unexpected(threadError(code));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kest::base
