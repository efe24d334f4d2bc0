#pragma once
// Input files named by UTF-8 text (the standard library's narrow file names would pass
// through a code page on Windows), read in pieces at any offset, and measured once so that
// a file replaced or changed since can be told.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace kest::base {

// A file as measured at one moment: which file it is (device and inode, or volume and
// file index), its size and its last modification time (in the system's units), and on
// POSIX systems the last change of its status (ctime) and its number of names. Another
// stamp of the same name tells whether the file was replaced, cut, grown or written to
// since (a write within the file system's clock tick, keeping the size, excepted).
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t statusChanged = 0;
  std::uint64_t names = 0;
  // The same file, of the same size and modification time, and of the same status change
  // time: a program can set the modification time back after writing, but not that. A file
  // that gained or lost a name meanwhile (replaced under its name while open, which moves the
  // status change time of the file replaced) is judged by the rest alone.
  bool operator==(const FileStamp& other) const {
    return volume == other.volume && file == other.file && size == other.size && modified == other.modified &&
           (statusChanged == other.statusChanged || names != other.names);
  }
};

// An input file read in pieces at any offset, never whole. Only regular files are opened:
// the kind is checked before opening (so that a FIFO, a device or a directory is never
// opened, and a FIFO never blocks the run) and again on the opened file. The file is
// measured once, at opening: its size is 64-bit and fixed then, reads never go past it,
// and whether the file is still as measured can be asked at any time.
class InputFile {
 public:
  // Errors read "open PATH: reason"; a file that is no regular file gives the reason
  // "not a regular file" ("is a directory" for a directory).
  static Result<InputFile> open(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return stamp_.size; }
  // The file as measured at opening.
  const FileStamp& stamp() const { return stamp_; }

  // Reads up to `length` bytes at `offset` into `into` and returns how many were read:
  // fewer only at the size measured at opening, unless the file was cut since. Errors read
  // "read PATH: reason". Safe to call from several threads at once.
  Result<std::size_t> readAt(std::uint64_t offset, char* into, std::size_t length) const;

  // Whether the file is still as measured at opening: no read came up short of that size,
  // and the open file has that size and modification time now (one look at the file;
  // false when even that fails). Safe to call from several threads at once.
  bool unchanged() const;

  // The system's handle: a file descriptor, or a Windows HANDLE as an integer.
  std::intptr_t nativeHandle() const { return handle_; }
  // The handle of no file (-1 is also INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t kNoHandle = -1;

 private:
  friend class ScratchFile;  // reads its own bytes back as an input file
  InputFile(std::string path, std::intptr_t handle, FileStamp stamp)
      : path_(std::move(path)), handle_(handle), stamp_(stamp) {}

  // Platform code: the open file as it is now (nothing when it cannot be measured), and
  // positioned reads of up to `length` bytes, fewer only at the file's end.
  static std::optional<FileStamp> measure(std::intptr_t handle);
  Result<std::size_t> readFromSystem(std::uint64_t offset, char* into, std::size_t length) const;

  std::string path_;
  std::intptr_t handle_;
  FileStamp stamp_;
  mutable std::atomic<bool> cameShort_{false};  // a read ended before the measured size
};

}  // namespace kest::base
