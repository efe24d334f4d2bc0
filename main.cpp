// kest: everyday PDF and image chores from the console.

#include <string>
#include <vector>

#include "cmd/root.hpp"
#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "base/wide.hpp"
#endif

#ifndef KEST_VERSION
#define KEST_VERSION "(development build)"
#endif

namespace {
// The build version; release builds set it through the KEST_VERSION build setting.
const char* const version = KEST_VERSION;
}  // namespace

#ifdef _WIN32
// Windows passes the arguments in UTF-16 (through wmain); the program works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(kest::base::fromWide(argv[i]));
  kest::cmd::version = version;
  const int status = kest::cmd::Execute(std::move(arguments));
  // Every file is closed and every line written by now. The process ends here, without the
  // runtime's exit-time destructors: the C++ library's last one deletes a thread-local key,
  // and the threads library's lock for that is now and then left held by the threads that
  // ended before (engine, workers, spinner), which hung the finished process.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}
#else
int main(int argc, char** argv) {
  kest::cmd::version = version;
  return kest::cmd::Execute(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
