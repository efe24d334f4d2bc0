/*
 * Runs a stored function on a pthread with a stack of the requested size. start puts the work and
 * the thread id into one heap object whose handle has end as its deleter, so failed starts and
 * finished threads are cleaned up by the same code. The new thread gets a bare pointer to the
 * work, which stays valid when the handle moves and until end has joined.
 */
#include <pthread.h>

#include <system_error>

#include "base/thread_stack.hpp"

namespace kest::base {

struct StackThread::Running {
  std::function<void()> work;
  pthread_t thread{};
  // No pthread_t value is reserved to mean "no thread", so this tells end whether there is one to
  // join.
  bool started = false;
};

namespace {

void* runWork(void* running) {
  static_cast<std::function<void()>*>(running)->operator()();
  return nullptr;
}

Error threadError(int code) {
  return Error("cannot start a thread: " + std::error_code(code, std::generic_category()).message());
}

}  // namespace

Result<StackThread> StackThread::start(std::size_t stackBytes, std::function<void()> work) {
  Handle running(new Running, end);
  running->work = std::move(work);
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return std::unexpected(threadError(code));
  // pthread calls return their error number rather than setting errno. A refused size skips the
  // creation, and the attributes are destroyed either way.
  int code = pthread_attr_setstacksize(&attributes, stackBytes);
  if (code == 0) code = pthread_create(&running->thread, &attributes, runWork, &running->work);
  pthread_attr_destroy(&attributes);
  if (code != 0) return std::unexpected(threadError(code));
  running->started = true;
  return StackThread(std::move(running));
}

void StackThread::end(Running* running) {
  if (running && running->started) pthread_join(running->thread, nullptr);
  delete running;
}

}  // namespace kest::base
