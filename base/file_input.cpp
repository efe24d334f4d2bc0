#include "base/file_input.hpp"

#include <algorithm>
#include <cerrno>

namespace kest::base {

namespace {

// Beyond the expected size, a file is read in blocks of this size.
constexpr std::size_t kBlock = std::size_t{1} << 20;

int lastErrorOr(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

Result<std::string> readRest(std::FILE* file, const std::string& path, std::uintmax_t expectedSize) {
  errno = 0;
  // The expected bytes straight into their place; a block after them only when the file
  // turns out longer (or its size was unknown), so a file of known size is held once.
  std::string bytes(static_cast<std::size_t>(expectedSize), '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  if (bytes.size() == expectedSize && !std::ferror(file)) {
    std::string block(kBlock, '\0');
    std::size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) bytes.append(block.data(), n);
  }
  if (std::ferror(file)) return std::unexpected(Error::fromSystem("read", path, lastErrorOr(EIO)));
  return bytes;
}

Result<std::string> readFile(const std::string& path) {
  errno = 0;
  std::FILE* file = openForReading(path);
  if (!file) return std::unexpected(Error::fromSystem("open", path, lastErrorOr(EIO)));
  const Result<std::uint64_t> size = fileSize(file, path);
  Result<std::string> bytes = readRest(file, path, size.value_or(0));
  std::fclose(file);
  return bytes;
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), stamp_(other.stamp_), cameShort_(other.cameShort_.load()) {
  other.handle_ = kNoHandle;
}

Result<std::size_t> InputFile::readAt(std::uint64_t offset, char* into, std::size_t length) const {
  const std::uint64_t left = offset < stamp_.size ? stamp_.size - offset : 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
  Result<std::size_t> read = readFromSystem(offset, into, wanted);
  if (read && *read < wanted) cameShort_ = true;
  return read;
}

bool InputFile::unchanged() const {
  if (cameShort_) return false;
  const std::optional<FileStamp> now = measure(handle_);
  return now && *now == stamp_;
}

}  // namespace kest::base
