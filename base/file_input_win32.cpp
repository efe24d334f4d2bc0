#include <sys/stat.h>

#include <cerrno>

#include "base/file_input.hpp"
#include "base/paths.hpp"

namespace kest::base {

std::FILE* openForReading(const std::string& utf8Path) { return _wfopen(toFsPath(utf8Path).c_str(), L"rb"); }

Result<std::uint64_t> fileSize(std::FILE* file, const std::string& path) {
  struct _stat64 info{};
  if (_fstat64(_fileno(file), &info) != 0) return std::unexpected(Error::fromSystem("stat", path, errno));
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace kest::base
