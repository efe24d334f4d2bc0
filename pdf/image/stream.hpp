#pragma once
// The bytes of the PDF under construction: where they go (a sink: the output file, or a
// string for tests), and where an image stream's bytes come from when the writer gets to
// them (a range of the image file, or a spool that holds bytes made earlier). A stream's
// length is known before its bytes are written, as the stream's dictionary needs it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/byte_sink.hpp"
#include "base/file_output.hpp"
#include "pdf/image/source.hpp"

namespace kest::pdf::image {

// Copies `length` bytes of `source` from `offset` on into `sink`: from file to file for an
// image file; a source that ends before them gives "read PATH: unexpected EOF".
base::Result<> copySource(base::ByteSink& sink, const ImageSource& source, std::uint64_t offset, std::uint64_t length);

// One stream's bytes, ready to be written.
class StreamData {
 public:
  virtual ~StreamData() = default;
  virtual std::uint64_t length() const = 0;
  virtual base::Result<> writeTo(base::ByteSink& sink) const = 0;
};

// Bytes that pass unchanged from a range of a source (a JPEG file as it is). A source file
// that changed before the copy was done is refused ("image: file changed while it was read").
class SourceRange final : public StreamData {
 public:
  SourceRange(const ImageSource& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), offset_(offset), length_(length) {}
  std::uint64_t length() const override { return length_; }
  base::Result<> writeTo(base::ByteSink& sink) const override {
    return unlessChanged(source_, copySource(sink, source_, offset_, length_));
  }

 private:
  const ImageSource& source_;
  std::uint64_t offset_, length_;
};

// Bytes made now and written later: kept in memory up to a limit, beyond it in a scratch
// file in a directory the caller names (none: always in memory).
class Spool final : public StreamData {
 public:
  explicit Spool(std::string scratchDirectory = {}, std::size_t memoryLimit = kMemoryLimit)
      : scratchDirectory_(std::move(scratchDirectory)), memoryLimit_(memoryLimit) {}

  base::Result<> append(std::string_view bytes);
  std::uint64_t length() const override;
  base::Result<> writeTo(base::ByteSink& sink) const override;
  // Up to `length` bytes at `offset`; fewer only at the end.
  base::Result<std::size_t> readAt(std::uint64_t offset, char* into, std::size_t length) const;
  // Everything appended, read back in one piece: for tests and small streams.
  base::Result<std::string> contents() const;

  static constexpr std::size_t kMemoryLimit = std::size_t{4} << 20;

 private:
  std::string scratchDirectory_;
  std::size_t memoryLimit_;
  std::string memory_;  // the first bytes
  std::unique_ptr<base::ScratchFile> scratch_;  // the rest, once there is more than the limit
};

}  // namespace kest::pdf::image
