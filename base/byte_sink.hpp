#pragma once
// Where the bytes of a file being written go: an output file, or a string (for tests, and
// for callers that want the bytes themselves). Bytes may also be copied from a range of an
// input file, which passes from file to file without passing through this process where
// the system allows it.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_input.hpp"
#include "base/file_output.hpp"

namespace kest::base {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<> write(std::string_view bytes) = 0;
  // `length` bytes of `input` from `offset` on; an input that ends before them gives
  // "read PATH: unexpected EOF".
  virtual Result<> copy(const InputFile& input, std::uint64_t offset, std::uint64_t length) = 0;
  // Bytes written so far.
  virtual std::uint64_t size() const = 0;
  // Whether a failure so far came from the output itself (rather than from reading an input).
  virtual bool outputFailed() const = 0;
};

// Copies `length` bytes of `input` from `offset` on into `sink` through a buffer: for
// sinks that cannot take a copy from file to file.
Result<> copyThroughBuffer(ByteSink& sink, const InputFile& input, std::uint64_t offset, std::uint64_t length);

// The bytes as a string.
class StringSink final : public ByteSink {
 public:
  Result<> write(std::string_view bytes) override;
  Result<> copy(const InputFile& input, std::uint64_t offset, std::uint64_t length) override;
  std::uint64_t size() const override { return bytes_.size(); }
  bool outputFailed() const override { return false; }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// The bytes in an output file.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  Result<> write(std::string_view bytes) override { return file_.write(bytes); }
  Result<> copy(const InputFile& input, std::uint64_t offset, std::uint64_t length) override {
    return file_.copyFrom(input, offset, length);
  }
  std::uint64_t size() const override { return file_.size(); }
  bool outputFailed() const override { return file_.writeFailed(); }

 private:
  OutputFile& file_;
};

// The bytes in a scratch file, to be read back as an input file of their own.
class ScratchSink final : public ByteSink {
 public:
  explicit ScratchSink(ScratchFile file) : file_(std::move(file)) {}
  Result<> write(std::string_view bytes) override;
  Result<> copy(const InputFile& input, std::uint64_t offset, std::uint64_t length) override {
    return copyThroughBuffer(*this, input, offset, length);
  }
  std::uint64_t size() const override { return file_.size(); }
  bool outputFailed() const override { return failed_; }
  // The bytes written, as an input file; the sink is used up.
  InputFile takeContents() && { return std::move(file_).takeContents(); }

 private:
  ScratchFile file_;
  bool failed_ = false;
};

}  // namespace kest::base
