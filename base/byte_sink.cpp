/*
 * Appends bytes to a string or a scratch file, and copies file ranges into any sink as alternating
 * positioned reads and writes through one reused block.
 */
#include "base/byte_sink.hpp"

#include <algorithm>

namespace kest::base {

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

}  // namespace

Result<> copyThroughBuffer(ByteSink& sink, const InputFile& input, std::uint64_t offset, std::uint64_t length) {
  std::string block;
  for (std::uint64_t done = 0; done < length;) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCopyBlock)));
    Result<std::size_t> read = input.readAt(offset + done, block.data(), block.size());
    if (!read) return std::unexpected(read.error());
    // A read of nothing would repeat forever, since done would not grow.
    if (*read == 0) return std::unexpected(Error("read " + input.path() + ": unexpected EOF"));
    if (auto written = sink.write(std::string_view(block.data(), *read)); !written) return written;
    done += *read;
  }
  return {};
}

Result<> StringSink::write(std::string_view bytes) {
  bytes_ += bytes;
  return {};
}

Result<> StringSink::copy(const InputFile& input, std::uint64_t offset, std::uint64_t length) {
  return copyThroughBuffer(*this, input, offset, length);
}

Result<> ScratchSink::write(std::string_view bytes) {
  Result<> appended = file_.append(bytes);
  // Read errors in copyThroughBuffer never get here, so the flag marks only failures of the
  // scratch file.
  if (!appended) failed_ = true;
  return appended;
}

}  // namespace kest::base
