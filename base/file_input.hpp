#pragma once
// Input files named by UTF-8 text (the standard library's narrow file names would pass
// through a code page on Windows), read in pieces at any offset.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace kest::base {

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

  // The system's handle: a file descriptor, or a Windows HANDLE as an integer.
  std::intptr_t nativeHandle() const { return handle_; }
  // The handle of no file (-1 is also INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t kNoHandle = -1;

 private:
  friend class ScratchFile;  // reads its own bytes back as an input file
  InputFile(std::string path, std::intptr_t handle, std::uint64_t size)
      : path_(std::move(path)), handle_(handle), size_(size) {}

  std::string path_;
  std::intptr_t handle_;
  std::uint64_t size_;
};

}  // namespace kest::base
