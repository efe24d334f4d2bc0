#pragma once
// Reading input files named by UTF-8 text (the standard library's narrow file names
// would pass through a code page on Windows), the one way to read a file whole, and
// input files read in pieces at any offset.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.hpp"

namespace kest::base {

// Opens `utf8Path` for binary reading; nullptr with errno set on failure.
std::FILE* openForReading(const std::string& utf8Path);

// The size in bytes of the open `file`, in 64 bits on every platform (a C library's
// ftell is 32 bits on Windows). Errors read "stat PATH: reason", naming `path`.
Result<std::uint64_t> fileSize(std::FILE* file, const std::string& path);

// The rest of the open `file`, from where it stands to its end. `expectedSize` (0 when
// unknown) is what is reserved up front. Errors read "read PATH: reason", naming `path`.
Result<std::string> readRest(std::FILE* file, const std::string& path, std::uintmax_t expectedSize = 0);

// The whole file `path`. Errors read "open PATH: reason" or "read PATH: reason".
Result<std::string> readFile(const std::string& path);

// What tells a file from another, and from itself changed: the volume and the file's number
// on it (device and inode; volume serial number and file index on Windows), its size and
// when it was last written.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  bool operator==(const FileIdentity&) const = default;
};

// "read PATH: file changed while being read": for a file found to be another, or changed,
// since it was first opened.
Error fileChanged(const std::string& path);

// An input file read in pieces at any offset, never whole. Only regular files are opened:
// the kind is checked before opening (so that a FIFO, a device or a directory is never
// opened, and a FIFO never blocks the run) and again on the opened file. The size is
// 64-bit and fixed at opening.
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
  std::uint64_t size() const { return size_; }

  // Reads up to `length` bytes at `offset` into `into` and returns how many were read:
  // fewer only at the end of the file. Errors read "read PATH: reason". Safe to call from
  // several threads at once.
  Result<std::size_t> readAt(std::uint64_t offset, char* into, std::size_t length) const;

  // The file's identity when it was opened, and as it is now (of the open file, not of its
  // name). Errors read "stat PATH: reason".
  const FileIdentity& openedAs() const { return opened_; }
  Result<FileIdentity> identity() const;
  // Fails with "read PATH: file changed while being read" when the open file's size or
  // modification time is no longer what it was when opened.
  Result<> checkUnchanged() const;

  // The system's handle: a file descriptor, or a Windows HANDLE as an integer.
  std::intptr_t nativeHandle() const { return handle_; }
  // The handle of no file (-1 is also INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t kNoHandle = -1;

 private:
  friend class ScratchFile;  // reads its own bytes back as an input file
  InputFile(std::string path, std::intptr_t handle, std::uint64_t size, FileIdentity opened = {})
      : path_(std::move(path)), handle_(handle), size_(size), opened_(opened) {}

  std::string path_;
  std::intptr_t handle_;
  std::uint64_t size_;
  FileIdentity opened_;
};

}  // namespace kest::base
