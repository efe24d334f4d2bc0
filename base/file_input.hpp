#pragma once
// Input files named by UTF-8 text (the standard library's narrow file names would pass
// through a code page on Windows), read in pieces at any offset, and told apart from
// another file, or from themselves changed, by their identity.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace kest::base {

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
