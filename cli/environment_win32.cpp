/*
 * Reads environment variables and appends text to a file through the wide-character calls of the
 * Windows C runtime.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>

#include "base/wide.hpp"
#include "cli/environment.hpp"

namespace kest::cli {

using base::fromWide;
using base::toWide;

std::optional<std::string> environmentValue(const std::string& name) {
  const wchar_t* value = _wgetenv(toWide(name).c_str());
  if (!value) return std::nullopt;
  return fromWide(value);
}

void appendToFile(const std::string& path, std::string_view text) {
  // _O_BINARY keeps the runtime from turning "\n" into "\r\n".
  int fd = _wopen(toWide(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return;
  while (!text.empty()) {
    int written = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (written <= 0) break;
    // After a partial write only the rest goes into the next round.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  _close(fd);
}

}  // namespace kest::cli
