/*
 * Reads environment variables and appends text to a file through POSIX calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cli/environment.hpp"

namespace kest::cli {

std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void appendToFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    // A signal interrupted the call before anything was written, so the same text is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    // After a partial write only the rest remains.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace kest::cli
