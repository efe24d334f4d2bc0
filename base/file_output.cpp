#include "base/file_output.hpp"

#include <filesystem>
#include <system_error>

#include "base/paths.hpp"

namespace kest::base {

Result<> createDirectories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(toFsPath(path), code);
  if (code) return std::unexpected(Error::fromSystem("mkdir", path, code));
  return {};
}

}  // namespace kest::base
