#include "base/file_input.hpp"

namespace kest::base {

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), size_(other.size_), opened_(other.opened_) {
  other.handle_ = kNoHandle;
}

Error fileChanged(const std::string& path) { return Error("read " + path + ": file changed while being read"); }

Result<> InputFile::checkUnchanged() const {
  Result<FileIdentity> now = identity();
  if (!now) return std::unexpected(now.error());
  if (*now != opened_) return std::unexpected(fileChanged(path_));
  return {};
}

}  // namespace kest::base
