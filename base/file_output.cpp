#include "base/file_output.hpp"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "base/paths.hpp"
#include "base/process.hpp"

namespace kest::base {

namespace {

// The id of the process that made a temporary file named ".NAME.kest-PID-N-A.tmp";
// nothing for every other name.
std::optional<std::uint64_t> temporaryFileOwner(std::string_view name) {
  constexpr std::string_view kMark = ".kest-";
  constexpr std::string_view kEnd = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kEnd)) return std::nullopt;
  name.remove_suffix(kEnd.size());
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const char* at = name.data() + mark + kMark.size();
  const char* const end = name.data() + name.size();
  std::uint64_t numbers[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc{} || next == at) return std::nullopt;
    const bool last = i == 2;
    if (last ? next != end : (next == end || *next != '-')) return std::nullopt;
    at = next + 1;
  }
  return numbers[0];
}

}  // namespace

void removeStaleTemporaryFiles(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard lock(mutex);
    if (!done.insert(cleanPath(directory)).second) return;
  }
  const std::uint64_t self = currentProcessId();
  std::error_code code;
  std::filesystem::directory_iterator it(toFsPath(cleanPath(directory)), code);
  for (; !code && it != std::filesystem::directory_iterator(); it.increment(code)) {
    const std::optional<std::uint64_t> owner = temporaryFileOwner(fromFsPath(it->path().filename()));
    if (!owner || *owner == self || processIsRunning(*owner)) continue;
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

Result<> createDirectories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(toFsPath(path), code);
  if (code) return std::unexpected(Error::fromSystem("mkdir", path, code));
  return {};
}

}  // namespace kest::base
