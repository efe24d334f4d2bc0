#pragma once
// Where the image readers take their bytes from: one image file, open for reading at any
// offset, or the same bytes in memory (tests and fuzzing take this way; the code that
// reads them is the same). A reader moves through a source with a cursor that reads
// ahead in blocks, so walking a file's markers or chunks costs few system calls however
// the file is laid out, and memory stays one block whatever the file's size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_input.hpp"

namespace kest::pdf::image {

class ImageSource {
 public:
  // The bytes in memory; they must outlive the source.
  explicit ImageSource(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
  // An open file; it must outlive the source.
  explicit ImageSource(const base::InputFile& file) : file_(&file), size_(file.size()) {}

  std::uint64_t size() const { return size_; }
  // Up to `length` bytes at `offset`; fewer only at the end. Errors are the file's.
  base::Result<std::size_t> readAt(std::uint64_t offset, char* into, std::size_t length) const;
  // The file, when the bytes are one; nullptr for bytes in memory.
  const base::InputFile* file() const { return file_; }
  // The file as measured at its opening; an empty stamp for bytes in memory.
  base::FileStamp stamp() const { return file_ ? file_->stamp() : base::FileStamp{}; }
  // Whether the file is still as measured at its opening; bytes in memory always are.
  bool unchanged() const { return !file_ || file_->unchanged(); }

 private:
  std::string_view bytes_;
  const base::InputFile* file_ = nullptr;
  std::uint64_t size_;
};

// The refusal of an image file that is no longer the one that was measured and planned:
// replaced, cut, grown or written to before everything was taken from it.
std::unexpected<base::Error> changedWhileRead();

// What came of reading `source`, unless its file changed meanwhile: then the change is the
// failure, whatever the reading gave (a file cut under a reader shows as data that ends
// early, and one grown or rewritten may even read well). One look at the file.
template <class T>
base::Result<T> unlessChanged(const ImageSource& source, base::Result<T> outcome) {
  if (!source.unchanged()) return changedWhileRead();
  return outcome;
}

// A cursor over a source that reads ahead in blocks.
class SourceReader {
 public:
  explicit SourceReader(const ImageSource& source, std::uint64_t start = 0) : source_(source), position_(start) {}

  const ImageSource& source() const { return source_; }
  std::uint64_t position() const { return position_; }
  // Bytes left before the end of the source.
  std::uint64_t remaining() const { return source_.size() - position_; }

  // The next `length` bytes, or fewer when the source ends first; the view holds until the
  // next call. Moves past them. `length` is at most kMaxRead.
  base::Result<std::string_view> read(std::size_t length);
  // Moves `length` bytes on without reading them (not past the end).
  void skip(std::uint64_t length);
  // Moves to `position` (not past the end).
  void seek(std::uint64_t position) { position_ = std::min(position, source_.size()); }

  static constexpr std::size_t kMaxRead = std::size_t{64} << 10;
  // Bytes read ahead at least: small reads cost a system call only every so often, and
  // skipping large pieces reads little of them.
  static constexpr std::size_t kReadAhead = std::size_t{4} << 10;

 private:
  const ImageSource& source_;
  std::uint64_t position_;
  std::string block_;
  std::uint64_t blockStart_ = 0;  // offset of block_[0] in the source
};

}  // namespace kest::pdf::image
