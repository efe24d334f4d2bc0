#pragma once
// zlib-format (RFC 1950) compression for the image side of the PDF writer:
// one-shot compression of a whole buffer, a streaming compressor that takes its
// input in pieces of any size, and a streaming inflater. A streaming compressor
// fed the same bytes in any split gives the same output as one-shot compression
// at the same level, which lets large images be recompressed a few rows at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kest::pdf::image {

// `input` compressed at `level` (1 fastest, 6 default) in the zlib format.
std::string zlibCompress(std::string_view input, int level);

// Compresses a stream of pieces, appending the zlib output to a string it owns.
class ZlibCompressor {
 public:
  explicit ZlibCompressor(int level);
  ~ZlibCompressor();
  ZlibCompressor(const ZlibCompressor&) = delete;
  ZlibCompressor& operator=(const ZlibCompressor&) = delete;

  void write(std::string_view piece);
  // Ends the stream and hands over the whole compressed output.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Inflates zlib data given in pieces (such as the data of consecutive PNG chunks),
// handing the inflated bytes to `sink` in pieces of its own choosing.
class ZlibInflater {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit ZlibInflater(Sink sink);
  ~ZlibInflater();
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  // Feeds compressed bytes; an error carries the inflater's own message. Bytes
  // after the end of the zlib stream are ignored.
  base::Result<> write(std::string_view piece);
  // Whether the zlib stream has ended (its checksum read and verified).
  bool ended() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kest::pdf::image
