/*
 * Moves stream bytes into a sink, and keeps bytes made earlier in a spool that starts in memory
 * and may spill into a scratch file. What is in memory is the front of the spool's data and the
 * scratch file holds the rest, so length, writeTo and readAt treat the two as one sequence.
 */
#include "pdf/image/stream.hpp"

#include <algorithm>

namespace kest::pdf::image {

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

}  // namespace

base::Result<> copySource(base::ByteSink& sink, const ImageSource& source, std::uint64_t offset, std::uint64_t length) {
  if (source.file()) return sink.copy(*source.file(), offset, length);
  std::string block;
  for (std::uint64_t done = 0; done < length;) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCopyBlock)));
    auto read = source.readAt(offset + done, block.data(), block.size());
    if (!read) return std::unexpected(read.error());
    // Without this check a source that ends early would keep the loop running, as done would no
    // longer grow.
    if (*read == 0) return std::unexpected(base::Error("read image: unexpected EOF"));
    if (auto written = sink.write(std::string_view(block.data(), *read)); !written) return written;
    done += *read;
  }
  return {};
}

base::Result<> Spool::append(std::string_view bytes) {
  // Once the scratch file exists every piece goes there, even one that would fit in memory, or the
  // order would break. Pieces are not split: with a limit of 10 and 8 bytes held, 3 more go wholly
  // to the file.
  if (!scratch_ && (scratchDirectory_.empty() || memory_.size() + bytes.size() <= memoryLimit_)) {
    memory_ += bytes;
    return {};
  }
  if (!scratch_) {
    auto file = base::ScratchFile::create(scratchDirectory_);
    if (!file) return std::unexpected(file.error());
    scratch_ = std::make_unique<base::ScratchFile>(std::move(*file));
  }
  return scratch_->append(bytes);
}

std::uint64_t Spool::length() const { return memory_.size() + (scratch_ ? scratch_->size() : 0); }

base::Result<> Spool::writeTo(base::ByteSink& sink) const {
  if (auto written = sink.write(memory_); !written) return written;
  if (!scratch_) return {};
  return sink.copy(scratch_->contents(), 0, scratch_->size());
}

base::Result<std::size_t> Spool::readAt(std::uint64_t offset, char* into, std::size_t length) const {
  std::size_t done = 0;
  if (offset < memory_.size()) {
    done = static_cast<std::size_t>(std::min<std::uint64_t>(length, memory_.size() - offset));
    std::copy_n(memory_.data() + offset, done, into);
  }
  if (done == length || !scratch_) return done;
  // With 100 bytes in memory, a read of 50 at offset 80 takes 20 from memory and 30 from scratch
  // offset 80 + 20 - 100 = 0.
  const std::uint64_t inScratch = offset + done - memory_.size();
  auto more = scratch_->contents().readAt(inScratch, into + done, length - done);
  if (!more) return std::unexpected(more.error());
  return done + *more;
}

base::Result<std::string> Spool::contents() const {
  base::StringSink sink;
  if (auto written = writeTo(sink); !written) return std::unexpected(written.error());
  return std::move(sink.bytes());
}

}  // namespace kest::pdf::image
