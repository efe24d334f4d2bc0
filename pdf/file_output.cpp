/*
 * Creates a directory with its missing parents; one that already exists counts as success, and
 * failures keep the system's error code.
 */
#include "pdf/file_output.hpp"

#include <filesystem>
#include <system_error>

#include "pdf/paths.hpp"

namespace kest::pdf {

Result<> createDirectories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(toFsPath(path), code);
  if (code) return std::unexpected(Error::fromSystem("mkdir", path, code));
  return {};
}

}  // namespace kest::pdf
