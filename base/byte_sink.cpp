#include "base/byte_sink.hpp"

#include <algorithm>

namespace kest::base {

Result<> StringSink::write(std::string_view bytes) {
  bytes_ += bytes;
  return {};
}

Result<> StringSink::copy(const InputFile& input, std::uint64_t offset, std::uint64_t length) {
  const std::size_t start = bytes_.size();
  bytes_.resize(start + static_cast<std::size_t>(length));
  Result<std::size_t> read = input.readAt(offset, bytes_.data() + start, static_cast<std::size_t>(length));
  if (!read || *read != length) bytes_.resize(start);
  if (!read) return std::unexpected(read.error());
  if (*read != length) return std::unexpected(Error("read " + input.path() + ": unexpected EOF"));
  return {};
}

}  // namespace kest::base
