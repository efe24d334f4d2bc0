#include "pdf/image/zlib.hpp"

#include <zlib.h>

#include <array>
#include <climits>
#include <stdexcept>

namespace kest::pdf::image {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// zlib counts in unsigned int; larger pieces are handed over in slices.
constexpr std::size_t kMaxSlice = UINT_MAX / 2;

Bytef* bytes(std::string_view s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

}  // namespace

struct ZlibCompressor::State {
  z_stream stream{};
  std::string output;
  std::array<char, kBufferSize> buffer{};

  void run(std::string_view input, int flush) {
    do {
      std::string_view slice = input.substr(0, kMaxSlice);
      input.remove_prefix(slice.size());
      int sliceFlush = input.empty() ? flush : Z_NO_FLUSH;
      stream.next_in = bytes(slice);
      stream.avail_in = static_cast<uInt>(slice.size());
      int rc;
      do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = deflate(&stream, sliceFlush);
        output.append(buffer.data(), buffer.size() - stream.avail_out);
      } while (stream.avail_out == 0 || (sliceFlush == Z_FINISH && rc != Z_STREAM_END));
    } while (!input.empty());
  }
};

ZlibCompressor::ZlibCompressor(int level) : state_(std::make_unique<State>()) {
  // Fails only when memory runs out, which the program does not survive anyway.
  if (deflateInit(&state_->stream, level) != Z_OK) throw std::bad_alloc();
}

ZlibCompressor::~ZlibCompressor() { deflateEnd(&state_->stream); }

void ZlibCompressor::write(std::string_view piece) {
  if (!piece.empty()) state_->run(piece, Z_NO_FLUSH);
}

std::string ZlibCompressor::finish() {
  state_->run({}, Z_FINISH);
  return std::move(state_->output);
}

std::string zlibCompress(std::string_view input, int level) {
  ZlibCompressor compressor(level);
  compressor.write(input);
  return compressor.finish();
}

struct ZlibInflater::State {
  z_stream stream{};
  Sink sink;
  bool ended = false;
  std::array<char, kBufferSize> buffer{};
};

ZlibInflater::ZlibInflater(Sink sink) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  if (inflateInit(&state_->stream) != Z_OK) throw std::bad_alloc();
}

ZlibInflater::~ZlibInflater() { inflateEnd(&state_->stream); }

bool ZlibInflater::ended() const { return state_->ended; }

base::Result<> ZlibInflater::write(std::string_view piece) {
  State& s = *state_;
  while (!piece.empty() && !s.ended) {
    std::string_view slice = piece.substr(0, kMaxSlice);
    piece.remove_prefix(slice.size());
    s.stream.next_in = bytes(slice);
    s.stream.avail_in = static_cast<uInt>(slice.size());
    while (s.stream.avail_in > 0 && !s.ended) {
      s.stream.next_out = reinterpret_cast<Bytef*>(s.buffer.data());
      s.stream.avail_out = static_cast<uInt>(s.buffer.size());
      int rc = inflate(&s.stream, Z_NO_FLUSH);
      std::size_t produced = s.buffer.size() - s.stream.avail_out;
      if (produced > 0) s.sink(std::string_view(s.buffer.data(), produced));
      if (rc == Z_STREAM_END) {
        s.ended = true;
      } else if (rc != Z_OK) {
        return std::unexpected(base::Error(s.stream.msg ? s.stream.msg : zError(rc)));
      }
    }
  }
  return {};
}

}  // namespace kest::pdf::image
