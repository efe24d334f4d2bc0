/*
 * Limits reads to the size measured at opening and remembers any shortfall, which unchanged checks
 * before measuring again.
 */
#include "base/file_input.hpp"

#include <algorithm>

namespace kest::base {

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), stamp_(other.stamp_), cameShort_(other.cameShort_.load()) {
  // Keeps the moved-from object's destructor from closing the handle.
  other.handle_ = kNoHandle;
}

Result<std::size_t> InputFile::readAt(std::uint64_t offset, char* into, std::size_t length) const {
  // With size 100, offset 90 and length 50 read 10 bytes; offset 100 reads none.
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
