#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/process.hpp"

namespace kest::base {

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

bool processIsRunning(std::uint64_t id) {
  // 0 and negative numbers name process groups, not one process.
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace kest::base
