#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "base/file_output.hpp"
#include "base/utf8.hpp"

namespace kest::base {

namespace {

// A name in the target's directory that no other writer uses: hidden, with the
// process id and a counter, so that two runs into one directory never meet.
std::string temporaryPathFor(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path target(path);
  // A target name near the 255-byte limit must still leave room for the additions:
  // the temporary name keeps at most its first 64 bytes, cut between UTF-8 characters.
  std::string stem = target.filename().string();
  stem.resize(utf8PrefixLength(stem, 64));
  std::string name = "." + stem + ".kest-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + "-" + std::to_string(attempt) + ".tmp";
  return (target.parent_path() / name).string();
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
  if (std::filesystem::path(path).filename().empty()) return std::unexpected(Error::fromSystem("open", path, EISDIR));
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = temporaryPathFor(path, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return std::unexpected(Error::fromSystem("open", path, errno));
  }
  if (fd < 0) return std::unexpected(Error::fromSystem("open", path, EEXIST));

  auto fail = [&](std::string_view operation, int err) -> Result<> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(Error::fromSystem(operation, path, err));
  };
  if (!writeAll(fd, bytes)) return fail("write", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return {};
}

}  // namespace kest::base
