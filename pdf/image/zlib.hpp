#pragma once
// The zlib format (RFC 1950) for the image side of the PDF writer: streaming compressors
// and inflaters that take their input in pieces of any size and hand their output on in
// pieces, and one-shot compression of a small buffer. Two libraries implement them: zlib
// itself (content streams and GIF images at level 6, and the messages of data that does
// not inflate) and ISA-L (isal.hpp: images with alpha, at its fastest level).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kest::pdf::image {

// Takes output in pieces; a failure (a full disk under a spool) stops the work and is
// handed back to the caller.
using ByteSink = std::function<base::Result<>(std::string_view)>;

class Deflater {
 public:
  virtual ~Deflater() = default;
  virtual base::Result<> write(std::string_view piece) = 0;
  // Ends the stream (checksum included).
  virtual base::Result<> finish() = 0;
};

class Inflater {
 public:
  virtual ~Inflater() = default;
  // Feeds compressed bytes; an error carries the library's message. Bytes after the end of
  // the zlib stream are ignored.
  virtual base::Result<> write(std::string_view piece) = 0;
  // Whether the zlib stream has ended (its checksum read and verified).
  virtual bool ended() const = 0;
};

// zlib's compressor at `level` (1 fastest, 6 default). The same bytes in any split give
// the same output as one-shot compression at that level.
std::unique_ptr<Deflater> makeZlibDeflater(int level, ByteSink output);
// zlib's inflater; its error messages are zlib's ("incorrect header check").
std::unique_ptr<Inflater> makeZlibInflater(ByteSink output);

// `input` compressed at `level` in the zlib format, by zlib.
std::string zlibCompress(std::string_view input, int level);

}  // namespace kest::pdf::image
