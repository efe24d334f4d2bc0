#pragma once
// The zlib format (RFC 1950): streaming compressors and inflaters that take their input in
// pieces of any size and hand their output on in pieces, and one-shot compression of a
// small buffer. Two libraries implement them: zlib itself (its levels, and its messages for
// data that does not inflate) and ISA-L, the fastest of the libraries measured for data
// that must be inflated and compressed again: it compresses at its fastest level several
// times faster than zlib at its fastest, and inflates about twice as fast. ISA-L's error
// reports are codes, not zlib's messages: a caller that must show zlib's message for data
// that does not inflate runs that data through zlib again.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kest::base {

// Takes output in pieces; a failure (a full disk under a spool) stops the work and is
// handed back to the caller.
using PieceSink = std::function<Result<>(std::string_view)>;

class Deflater {
 public:
  virtual ~Deflater() = default;
  virtual Result<> write(std::string_view piece) = 0;
  // Ends the stream (checksum included).
  virtual Result<> finish() = 0;
};

class Inflater {
 public:
  virtual ~Inflater() = default;
  // Feeds compressed bytes; an error carries the library's message. Bytes after the end of
  // the zlib stream are ignored.
  virtual Result<> write(std::string_view piece) = 0;
  // Whether the zlib stream has ended (its checksum read and verified).
  virtual bool ended() const = 0;
};

// zlib's compressor at `level` (1 fastest, 6 default). The same bytes in any split give
// the same output as one-shot compression at that level.
std::unique_ptr<Deflater> makeZlibDeflater(int level, PieceSink output);
// zlib's inflater; its error messages are zlib's ("incorrect header check").
std::unique_ptr<Inflater> makeZlibInflater(PieceSink output);

// ISA-L's compressor at its fastest level (1).
std::unique_ptr<Deflater> makeFastDeflater(PieceSink output);
// ISA-L's inflater; errors read "inflate: error N" with ISA-L's code.
std::unique_ptr<Inflater> makeFastInflater(PieceSink output);

// `input` compressed at `level` in the zlib format, by zlib. Many small buffers in a row
// cost little: each thread keeps its compressor for the next one.
std::string zlibCompress(std::string_view input, int level);
// `input` compressed in the zlib format by ISA-L at its fastest level, in one go: for many
// small buffers in a row (two and a half times as fast as zlib at its fastest, about as small).
std::string fastCompress(std::string_view input);

}  // namespace kest::base
