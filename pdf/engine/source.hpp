#pragma once
// An input PDF as libqpdf reads it: in pieces, from the file, never whole. The parsed
// objects stay in memory; stream data stays in the file until it is written, and then goes
// from the input file to the output file without passing through libqpdf.
//
// A merge may hold thousands of inputs while it writes: only a few of them keep their file
// open at a time (the least recently read ones are closed, and opened again by name when
// next read). A file opened again must be the one first read, unchanged; a file found
// changed (another file under the name, another size or modification time, or a read that
// comes up short) is a failure, kept by the source and reported where libqpdf would only
// have warned.

#include <qpdf/InputSource.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/error.hpp"
#include "base/file_input.hpp"

namespace kest::pdf::engine {

// Where a stream's data, as stored, lies in its file.
struct StoredRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The reads libqpdf makes while a stream is located: where they start, how many bytes they
// take, and whether each starts where the one before ended.
struct ProbedReads {
  std::int64_t start = -1;
  std::uint64_t length = 0;
  bool contiguous = true;
};

class FileSource final : public InputSource {
 public:
  // Opens `path` (a regular file only; errors as base::InputFile::open gives them).
  static base::Result<std::shared_ptr<FileSource>> open(const std::string& path);
  // A source over a file that is never closed before the source is destroyed (a scratch
  // file, which cannot be opened again by name).
  static std::shared_ptr<FileSource> over(base::InputFile file);

  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  // The first failure met while reading, if any: the file changed, or the system failed a
  // read. libqpdf may have turned it into a warning and a null object; the engine asks here.
  std::optional<base::Error> failure() const;
  // Fails (and keeps the failure) when the file is no longer the one first read.
  base::Result<> checkUnchanged();

  // Reads `length` bytes at `offset`, all of them or a failure.
  base::Result<> readExactly(std::uint64_t offset, char* into, std::size_t length);

  // Where the data of `stream`, an unencrypted stream of the document read from this source,
  // lies as stored: found by letting libqpdf go through the motions of reading it, without
  // reading a byte, once for each stream. Nothing when it cannot be told (its data was
  // never in this file). Only for the thread that reads the document.
  std::optional<StoredRange> locate(QPDFObjectHandle stream);

  // Gives back the memory of the bytes read ahead: for when the document is parsed (a
  // later read reads ahead again).
  void dropReadAhead();

  // Calls `use` with the open file (opening it again if it was closed).
  base::Result<> withFile(const std::function<base::Result<>(const base::InputFile&)>& use);

  // InputSource
  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return path_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char) override {
    if (position_ > 0) --position_;
  }

 private:
  class Pool;
  friend class Pool;

  FileSource(std::string path, base::InputFile file, bool reopenable);

  // Where `stream`'s data lies, found as locate() says, without remembering it.
  std::optional<StoredRange> probe(QPDFObjectHandle stream);

  // With mutex_ held: the file, open.
  base::Result<const base::InputFile*> openedLocked();
  // With mutex_ held: `length` bytes at `offset` (within the file's size) into `into`.
  base::Result<> readLocked(std::uint64_t offset, char* into, std::size_t length);
  // Keeps the first failure and throws it, for libqpdf.
  [[noreturn]] void failAndThrow(base::Error error);
  void keep(const base::Error& error);
  // Closes the file if nobody is reading it; for the pool.
  bool closeIfIdle();

  const std::string path_;
  const bool reopenable_;
  const base::FileStamp stamp_;  // the file as first opened
  const std::uint64_t size_;
  qpdf_offset_t position_ = 0;
  std::optional<ProbedReads> probe_;
  std::unordered_map<std::uint64_t, std::optional<StoredRange>> located_;  // by object number and generation

  mutable std::mutex mutex_;
  std::optional<base::InputFile> file_;
  std::string window_;  // bytes read ahead, from windowStart_ on
  std::uint64_t windowStart_ = 0;
  std::atomic<std::uint64_t> lastUse_{0};
  std::optional<base::Error> failure_;
};

}  // namespace kest::pdf::engine
