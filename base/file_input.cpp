#include "base/file_input.hpp"

namespace kest::base {

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), size_(other.size_) {
  other.handle_ = kNoHandle;
}

}  // namespace kest::base
