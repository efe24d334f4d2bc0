/*
 * Compresses and inflates zlib-format data with two libraries behind the same two interfaces.
 * Input is cut into slices that fit the libraries' 32-bit counters; for each slice a streaming
 * class runs its library over one fixed buffer and hands what was produced to the sink, round
 * after round. A sink failure ends the call at once. finish must follow the last write, since it
 * alone closes the stream. The one-shot functions collect into a string and keep some working
 * memory per thread between calls.
 */
#include "base/deflate.hpp"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <array>
#include <climits>
#include <map>
#include <new>
#include <vector>

namespace kest::base {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Both libraries count in 32-bit unsigned numbers: larger input is handed over in slices.
constexpr std::size_t kMaxSlice = UINT_MAX / 2;

// zlib declares its input pointer non-const though it only reads through it; the cast serves that
// and writes nothing to the caller's data.
template <class Byte>
Byte* bytes(std::string_view s) {
  return reinterpret_cast<Byte*>(const_cast<char*>(s.data()));
}

// Hands `input` to `take` slice by slice, `last` true with the last slice (also when there
// is no input at all); stops at the first failure.
template <class Take>
Result<> inSlices(std::string_view input, Take take) {
  // The body runs before the test because finish passes empty input and the library must still be
  // called once. An input of 5,000,000,000 bytes gives slices of 2,147,483,647, 2,147,483,647 and
  // 705,032,706, the last one with `last` true.
  do {
    std::string_view slice = input.substr(0, kMaxSlice);
    input.remove_prefix(slice.size());
    if (auto taken = take(slice, input.empty()); !taken) return taken;
  } while (!input.empty());
  return {};
}

// Hands on what a library produced into `buffer`, short of `left` bytes.
template <class Buffer>
Result<> handOn(const PieceSink& output, const Buffer& buffer, std::size_t left) {
  // With 65,000 of 65,536 bytes left, 536 go to the sink; a round that produced nothing does not
  // call it.
  const std::size_t produced = buffer.size() - left;
  if (produced == 0) return {};
  return output(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced));
}

// zlib's internal state points back to stream_, so the object must stay at the address where it
// was built; the factory therefore makes it in place on the heap.
class ZlibDeflater final : public Deflater {
 public:
  ZlibDeflater(int level, PieceSink output) : output_(std::move(output)) {
    // Fails only when memory runs out.
    if (deflateInit(&stream_, level) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibDeflater() override { deflateEnd(&stream_); }

  Result<> write(std::string_view piece) override { return piece.empty() ? Result<>{} : run(piece, Z_NO_FLUSH); }
  Result<> finish() override { return run({}, Z_FINISH); }

 private:
  Result<> run(std::string_view input, int flush) {
    return inSlices(input, [&](std::string_view slice, bool last) -> Result<> {
      // Z_FINISH before the last slice would close the stream with input still to come.
      const int sliceFlush = last ? flush : Z_NO_FLUSH;
      stream_.next_in = bytes<Bytef>(slice);
      stream_.avail_in = static_cast<uInt>(slice.size());
      int rc;
      // A full buffer may mean that more output is waiting, so the loop goes round again. Room
      // left over means the slice is used up; under Z_FINISH only Z_STREAM_END shows that the
      // checksum is out as well.
      do {
        stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        rc = deflate(&stream_, sliceFlush);
        if (auto taken = handOn(output_, buffer_, stream_.avail_out); !taken) return taken;
      } while (stream_.avail_out == 0 || (sliceFlush == Z_FINISH && rc != Z_STREAM_END));
      return {};
    });
  }

  z_stream stream_{};
  PieceSink output_;
  std::array<char, kBufferSize> buffer_{};
};

class ZlibInflater final : public Inflater {
 public:
  explicit ZlibInflater(PieceSink output) : output_(std::move(output)) {
    if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&stream_); }

  bool ended() const override { return ended_; }

  Result<> write(std::string_view piece) override {
    if (piece.empty() || ended_) return {};
    return inSlices(piece, [&](std::string_view slice, bool) -> Result<> {
      stream_.next_in = bytes<Bytef>(slice);
      stream_.avail_in = static_cast<uInt>(slice.size());
      while (stream_.avail_in > 0 && !ended_) {
        stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        // Handed on before rc is judged, so the sink also gets the bytes decoded ahead of a fault
        // in the data.
        if (auto taken = handOn(output_, buffer_, stream_.avail_out); !taken) return taken;
        if (rc == Z_STREAM_END) {
          ended_ = true;
        } else if (rc != Z_OK) {
          // Each call has input and an empty buffer, so a mere lack of progress cannot be the
          // cause. A stream that asks for a preset dictionary fails here too; zlib sets no message
          // for that, and zError supplies the text.
          return std::unexpected(Error(stream_.msg ? stream_.msg : zError(rc)));
        }
      }
      return {};
    });
  }

 private:
  z_stream stream_{};
  PieceSink output_;
  bool ended_ = false;
  std::array<char, kBufferSize> buffer_{};
};

class IsalDeflater final : public Deflater {
 public:
  explicit IsalDeflater(PieceSink output)
      : stream_(std::make_unique<isal_zstream>()),
        level_(ISAL_DEF_LVL1_DEFAULT),
        output_(std::move(output)),
        buffer_(kBufferSize) {
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    // The stream holds this pointer between calls: level_ must not be resized while the stream is
    // in use.
    stream_->level_buf = level_.data();
    stream_->level_buf_size = static_cast<std::uint32_t>(level_.size());
    // Asks for the zlib header and the closing Adler-32 instead of bare deflate data.
    stream_->gzip_flag = IGZIP_ZLIB;
  }

  Result<> write(std::string_view piece) override { return run(piece, false); }
  Result<> finish() override { return run({}, true); }

 private:
  Result<> run(std::string_view input, bool end) {
    return inSlices(input, [&](std::string_view slice, bool last) -> Result<> {
      stream_->next_in = bytes<std::uint8_t>(slice);
      stream_->avail_in = static_cast<std::uint32_t>(slice.size());
      stream_->end_of_stream = end && last ? 1 : 0;
      // With end_of_stream set, used-up input and room in the buffer are not enough to stop: the
      // closing bytes may still be inside the library until it reaches ZSTATE_END.
      do {
        stream_->next_out = buffer_.data();
        stream_->avail_out = static_cast<std::uint32_t>(buffer_.size());
        if (isal_deflate(stream_.get()) != COMP_OK) throw std::bad_alloc();  // only on misuse
        if (auto taken = handOn(output_, buffer_, stream_->avail_out); !taken) return taken;
      } while (stream_->avail_in > 0 || stream_->avail_out == 0 ||
               (stream_->end_of_stream && stream_->internal_state.state != ZSTATE_END));
      return {};
    });
  }

  std::unique_ptr<isal_zstream> stream_;  // large: kept off the stack
  std::vector<std::uint8_t> level_;
  PieceSink output_;
  std::vector<std::uint8_t> buffer_;
};

class IsalInflater final : public Inflater {
 public:
  explicit IsalInflater(PieceSink output)
      : state_(std::make_unique<inflate_state>()), output_(std::move(output)), buffer_(kBufferSize) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
  }

  bool ended() const override { return ended_; }

  Result<> write(std::string_view piece) override {
    if (piece.empty() || ended_) return {};
    return inSlices(piece, [&](std::string_view slice, bool) -> Result<> {
      state_->next_in = bytes<std::uint8_t>(slice);
      state_->avail_in = static_cast<std::uint32_t>(slice.size());
      // ISA-L can take in the whole slice and still hold decoded bytes, so a full buffer calls for
      // another round even with no input left. Once the stream has ended, the rest of the slice is
      // left unread.
      do {
        state_->next_out = buffer_.data();
        state_->avail_out = static_cast<std::uint32_t>(buffer_.size());
        const int rc = isal_inflate(state_.get());
        if (auto taken = handOn(output_, buffer_, state_->avail_out); !taken) return taken;
        // ISA-L's errors are negative. ISAL_NEED_DICT is positive but just as final, as no
        // dictionary is supplied; other positive codes only ask for more input or room.
        if (rc < 0 || rc == ISAL_NEED_DICT) return std::unexpected(Error("inflate: error " + std::to_string(rc)));
        if (state_->block_state == ISAL_BLOCK_FINISH) ended_ = true;
      } while (!ended_ && (state_->avail_in > 0 || state_->avail_out == 0));
      return {};
    });
  }

 private:
  std::unique_ptr<inflate_state> state_;
  PieceSink output_;
  bool ended_ = false;
  std::vector<std::uint8_t> buffer_;
};

// One zlib compressor, reset between uses: setting one up costs more than compressing a
// small buffer.
class OneShot {
 public:
  explicit OneShot(int level) {
    if (deflateInit(&stream_, level) != Z_OK) throw std::bad_alloc();
  }
  ~OneShot() { deflateEnd(&stream_); }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  std::string operator()(std::string_view input) {
    // Starts a new stream but keeps the level and the allocated memory, so nothing of the previous
    // input carries over.
    deflateReset(&stream_);
    std::string out;
    // The slices go into a string: nothing here fails.
    (void)inSlices(input, [&](std::string_view slice, bool last) -> Result<> {
      stream_.next_in = bytes<Bytef>(slice);
      stream_.avail_in = static_cast<uInt>(slice.size());
      const int flush = last ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        const std::size_t start = out.size();
        // Adds the worst-case size for the input still to go, then cuts off what deflate left
        // unused, so that the next round or slice continues right behind the last byte written.
        out.resize(start + deflateBound(&stream_, stream_.avail_in));
        stream_.next_out = reinterpret_cast<Bytef*>(out.data() + start);
        stream_.avail_out = static_cast<uInt>(out.size() - start);
        rc = deflate(&stream_, flush);
        out.resize(out.size() - stream_.avail_out);
      } while (stream_.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
      return {};
    });
    return out;
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::unique_ptr<Deflater> makeZlibDeflater(int level, PieceSink output) {
  return std::make_unique<ZlibDeflater>(level, std::move(output));
}

std::unique_ptr<Inflater> makeZlibInflater(PieceSink output) {
  return std::make_unique<ZlibInflater>(std::move(output));
}

std::unique_ptr<Deflater> makeFastDeflater(PieceSink output) {
  return std::make_unique<IsalDeflater>(std::move(output));
}

std::unique_ptr<Inflater> makeFastInflater(PieceSink output) {
  return std::make_unique<IsalInflater>(std::move(output));
}

// Inputs smaller than this are coded with ISA-L's built-in Huffman tables (its level 0):
// building tables of their own costs more than it saves on the small object and
// cross-reference streams of split files (a tenth of splitting a book by one page, for 2%
// more bytes).
constexpr std::size_t kSmallInput = 4096;

std::string fastCompress(std::string_view input) {
  if (input.size() < kMaxSlice) {
    // A stateless compression into room enough for data that does not compress at all.
    thread_local std::vector<std::uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    // 4,095 bytes stay at level 0, which needs no level buffer; 4,096 bytes go to level 1, which
    // does.
    if (input.size() >= kSmallInput) {
      stream.level = 1;
      stream.level_buf = level.data();
      stream.level_buf_size = static_cast<std::uint32_t>(level.size());
    }
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    // An input of 8,000 bytes gets 8,000 + 1,000 + 1,024 = 10,024 bytes; the fixed part leaves
    // room for the header and checksum when the input is tiny or empty.
    std::string out(input.size() + input.size() / 8 + 1024, '\0');
    stream.next_in = bytes<std::uint8_t>(input);
    stream.avail_in = static_cast<std::uint32_t>(input.size());
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_deflate_stateless(&stream) == COMP_OK) {
      out.resize(stream.total_out);
      return out;
    }
  }
  // Reached by input too long for one 32-bit count, or when the stateless call fails. It starts
  // again from the whole input with an empty string, so nothing of the failed attempt remains.
  std::string out;
  IsalDeflater deflater([&out](std::string_view piece) -> Result<> {
    out += piece;
    return {};
  });
  // Output into a string cannot fail.
  (void)deflater.write(input);
  (void)deflater.finish();
  return out;
}

std::string zlibCompress(std::string_view input, int level) {
  // One compressor per level and thread: a zlib stream must not be used by two threads at once,
  // and this way no lock is needed. They live until the thread ends.
  thread_local std::map<int, std::unique_ptr<OneShot>> compressors;
  std::unique_ptr<OneShot>& compressor = compressors[level];
  // If setting up throws, the entry stays null and the next call at this level tries again.
  if (!compressor) compressor = std::make_unique<OneShot>(level);
  return (*compressor)(input);
}

}  // namespace kest::base
