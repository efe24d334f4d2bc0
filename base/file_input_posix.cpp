#include <sys/stat.h>

#include <cerrno>

#include "base/file_input.hpp"

namespace kest::base {

std::FILE* openForReading(const std::string& utf8Path) { return std::fopen(utf8Path.c_str(), "rb"); }

Result<std::uint64_t> fileSize(std::FILE* file, const std::string& path) {
  struct stat info{};
  if (::fstat(::fileno(file), &info) != 0) return std::unexpected(Error::fromSystem("stat", path, errno));
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace kest::base
