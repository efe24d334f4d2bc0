/*
 * Serves reads at any offset from a file or from memory, and runs a cursor with one read-ahead
 * block over them. The cursor goes back to readAt only when the wanted range is not wholly inside
 * its block, and that refill is what invalidates the views handed out before.
 */
#include "pdf/image/source.hpp"

#include <algorithm>
#include <cstring>

namespace kest::pdf::image {

base::Result<std::size_t> ImageSource::readAt(std::uint64_t offset, char* into, std::size_t length) const {
  if (file_) return file_->readAt(offset, into, length);
  if (offset >= size_) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  std::memcpy(into, bytes_.data() + offset, count);
  return count;
}

std::unexpected<base::Error> changedWhileRead() {
  return std::unexpected(base::Error("image: file changed while it was read"));
}

base::Result<std::string_view> SourceReader::read(std::size_t length) {
  length = static_cast<std::size_t>(std::min<std::uint64_t>({length, kMaxRead, remaining()}));
  // A range that starts in the block but runs past its end counts as a miss, since the view must
  // be contiguous.
  const bool inBlock = position_ >= blockStart_ && position_ + length <= blockStart_ + block_.size();
  if (!inBlock) {
    // With 10000 bytes left, a request for 8 loads 4096, which then serve the small reads that
    // follow.
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, kReadAhead), remaining())));
    auto got = source_.readAt(position_, block_.data(), block_.size());
    if (!got) return std::unexpected(got.error());
    block_.resize(*got);  // shorter when the file shrank since it was opened
    blockStart_ = position_;
    length = std::min(length, block_.size());
  }
  std::string_view view(block_.data() + (position_ - blockStart_), length);
  position_ += length;
  return view;
}

void SourceReader::skip(std::uint64_t length) { position_ += std::min(length, remaining()); }

}  // namespace kest::pdf::image
