#include <windows.h>

#include "base/process.hpp"

namespace kest::base {

std::uint64_t currentProcessId() { return GetCurrentProcessId(); }

bool processIsRunning(std::uint64_t id) {
  if (id > MAXDWORD) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD exitCode = 0;
  const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace kest::base
