/*
 * Runs zlib-format data through ISA-L in both directions. Each object owns its ISA-L state and one
 * output buffer: write() points the state at the caller's bytes, runs the library until they are
 * used up and hands each stretch of output to the sink, whose error ends the call. The compressor
 * needs finish() after the last write to close its stream, while the inflater finds the end in the
 * data itself.
 */
#include "pdf/image/isal.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

namespace kest::pdf::image {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// ISA-L counts its input in 32 bits, so longer input goes in as slices of at most 2147483647
// bytes.
constexpr std::size_t kMaxSlice = UINT32_MAX / 2;

std::uint8_t* bytes(std::string_view s) { return reinterpret_cast<std::uint8_t*>(const_cast<char*>(s.data())); }

class IsalDeflater final : public Deflater {
 public:
  explicit IsalDeflater(ByteSink output)
      : stream_(std::make_unique<isal_zstream>()),
        level_(ISAL_DEF_LVL1_DEFAULT),
        output_(std::move(output)),
        buffer_(kBufferSize) {
    // The init resets level, buffer and format, so these must be set after it. The stream keeps a
    // bare pointer into level_, which must not be resized afterwards.
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    stream_->level_buf = level_.data();
    stream_->level_buf_size = static_cast<std::uint32_t>(level_.size());
    stream_->gzip_flag = IGZIP_ZLIB;
  }

  base::Result<> write(std::string_view piece) override { return run(piece, false); }
  base::Result<> finish() override { return run({}, true); }

 private:
  base::Result<> run(std::string_view input, bool last) {
    // The body runs once even for empty input: finish() relies on this to set end_of_stream and
    // get the trailer written.
    do {
      std::string_view slice = input.substr(0, kMaxSlice);
      input.remove_prefix(slice.size());
      stream_->next_in = bytes(slice);
      stream_->avail_in = static_cast<std::uint32_t>(slice.size());
      stream_->end_of_stream = last && input.empty() ? 1 : 0;
      // A full buffer may mean that more output waits, so 150000 bytes come out as 65536, 65536
      // and 18928. At the end of the stream only ZSTATE_END proves that the trailer is out.
      do {
        stream_->next_out = buffer_.data();
        stream_->avail_out = static_cast<std::uint32_t>(buffer_.size());
        if (isal_deflate(stream_.get()) != COMP_OK) throw std::bad_alloc();  // only on misuse
        const std::size_t produced = buffer_.size() - stream_->avail_out;
        if (produced > 0) {
          if (auto taken = output_(std::string_view(reinterpret_cast<char*>(buffer_.data()), produced)); !taken)
            return taken;
        }
      } while (stream_->avail_in > 0 || stream_->avail_out == 0 ||
               (stream_->end_of_stream && stream_->internal_state.state != ZSTATE_END));
    } while (!input.empty());
    return {};
  }

  std::unique_ptr<isal_zstream> stream_;  // large: kept off the stack
  std::vector<std::uint8_t> level_;
  ByteSink output_;
  std::vector<std::uint8_t> buffer_;
};

class IsalInflater final : public Inflater {
 public:
  explicit IsalInflater(ByteSink output)
      : state_(std::make_unique<inflate_state>()), output_(std::move(output)), buffer_(kBufferSize) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
  }

  // Data that stops early is no error in write(); it shows only in this still being false after
  // the last piece.
  bool ended() const override { return ended_; }

  base::Result<> write(std::string_view piece) override {
    while (!piece.empty() && !ended_) {
      std::string_view slice = piece.substr(0, kMaxSlice);
      piece.remove_prefix(slice.size());
      state_->next_in = bytes(slice);
      state_->avail_in = static_cast<std::uint32_t>(slice.size());
      do {
        state_->next_out = buffer_.data();
        state_->avail_out = static_cast<std::uint32_t>(buffer_.size());
        const int rc = isal_inflate(state_.get());
        const std::size_t produced = buffer_.size() - state_->avail_out;
        // Output goes to the sink before the code is checked, so what was inflated ahead of bad
        // data still arrives.
        if (produced > 0) {
          if (auto taken = output_(std::string_view(reinterpret_cast<char*>(buffer_.data()), produced)); !taken)
            return taken;
        }
        if (rc < 0 || rc == ISAL_NEED_DICT) return std::unexpected(base::Error("inflate: error " + std::to_string(rc)));
        // Bytes after the stream's end are dropped, and later writes succeed without doing
        // anything.
        if (state_->block_state == ISAL_BLOCK_FINISH) ended_ = true;
      } while (!ended_ && (state_->avail_in > 0 || state_->avail_out == 0));
    }
    return {};
  }

 private:
  std::unique_ptr<inflate_state> state_;
  ByteSink output_;
  bool ended_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<Deflater> makeFastDeflater(ByteSink output) {
  return std::make_unique<IsalDeflater>(std::move(output));
}

std::unique_ptr<Inflater> makeFastInflater(ByteSink output) {
  return std::make_unique<IsalInflater>(std::move(output));
}

}  // namespace kest::pdf::image
