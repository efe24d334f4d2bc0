/*
 * Puts zlib's streaming calls behind the Deflater and Inflater interfaces. Each object owns one
 * z_stream and a fixed output buffer, and hands what a call produced to the sink before the next
 * call overwrites it; a sink failure leaves the loops at once and goes back to the caller. When
 * compressing, finish() must follow the last write(), because zlib holds output back until then.
 */
#include "pdf/image/zlib.hpp"

#include <zlib.h>

#include <array>
#include <climits>
#include <new>

namespace kest::pdf::image {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// zlib counts in unsigned int; larger pieces are handed over in slices.
constexpr std::size_t kMaxSlice = UINT_MAX / 2;

// zlib may declare its input pointer without const, but it only reads through it.
Bytef* bytes(std::string_view s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

class ZlibDeflater final : public Deflater {
 public:
  ZlibDeflater(int level, ByteSink output) : output_(std::move(output)) {
    // Fails only when memory runs out.
    if (deflateInit(&stream_, level) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibDeflater() override { deflateEnd(&stream_); }

  base::Result<> write(std::string_view piece) override {
    return piece.empty() ? base::Result<>{} : run(piece, Z_NO_FLUSH);
  }
  base::Result<> finish() override { return run({}, Z_FINISH); }

 private:
  base::Result<> run(std::string_view input, int flush) {
    // The body runs at least once because finish() passes no input and still has to reach deflate.
    do {
      std::string_view slice = input.substr(0, kMaxSlice);
      input.remove_prefix(slice.size());
      // Only the last slice carries the caller's flush: Z_FINISH on an earlier one would end the
      // stream with input still to come.
      const int sliceFlush = input.empty() ? flush : Z_NO_FLUSH;
      stream_.next_in = bytes(slice);
      stream_.avail_in = static_cast<uInt>(slice.size());
      int rc;
      // A completely filled buffer may mean that more output is pending, so deflate is called
      // again until it leaves room. With Z_FINISH the loop also goes on until Z_STREAM_END, when
      // the checksum is out.
      do {
        stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        rc = deflate(&stream_, sliceFlush);
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        if (produced > 0) {
          if (auto taken = output_(std::string_view(buffer_.data(), produced)); !taken) return taken;
        }
      } while (stream_.avail_out == 0 || (sliceFlush == Z_FINISH && rc != Z_STREAM_END));
    } while (!input.empty());
    return {};
  }

  // zlib's internal state points back to this struct, so the object must stay where it was
  // initialised; the factories build it on the heap and pass only the pointer on.
  z_stream stream_{};
  ByteSink output_;
  std::array<char, kBufferSize> buffer_{};
};

class ZlibInflater final : public Inflater {
 public:
  explicit ZlibInflater(ByteSink output) : output_(std::move(output)) {
    if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&stream_); }

  bool ended() const override { return ended_; }

  base::Result<> write(std::string_view piece) override {
    while (!piece.empty() && !ended_) {
      std::string_view slice = piece.substr(0, kMaxSlice);
      piece.remove_prefix(slice.size());
      stream_.next_in = bytes(slice);
      stream_.avail_in = static_cast<uInt>(slice.size());
      while (stream_.avail_in > 0 && !ended_) {
        stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        // Bytes inflated ahead of a data error still reach the sink before the error is returned,
        // so a failed write() can leave partial output there.
        if (produced > 0) {
          if (auto taken = output_(std::string_view(buffer_.data(), produced)); !taken) return taken;
        }
        if (rc == Z_STREAM_END) {
          ended_ = true;
        } else if (rc != Z_OK) {
          // msg is set for damaged data but can be null for other codes, where zError gives a
          // general text.
          return std::unexpected(base::Error(stream_.msg ? stream_.msg : zError(rc)));
        }
      }
    }
    return {};
  }

 private:
  z_stream stream_{};
  ByteSink output_;
  bool ended_ = false;
  std::array<char, kBufferSize> buffer_{};
};

}  // namespace

std::unique_ptr<Deflater> makeZlibDeflater(int level, ByteSink output) {
  return std::make_unique<ZlibDeflater>(level, std::move(output));
}

std::unique_ptr<Inflater> makeZlibInflater(ByteSink output) {
  return std::make_unique<ZlibInflater>(std::move(output));
}

std::string zlibCompress(std::string_view input, int level) {
  std::string out;
  ZlibDeflater deflater(level, [&out](std::string_view piece) -> base::Result<> {
    out += piece;
    return {};
  });
  // Output into a string cannot fail.
  (void)deflater.write(input);
  (void)deflater.finish();
  return out;
}

}  // namespace kest::pdf::image
