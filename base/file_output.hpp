#pragma once
// Writing an output file so that it is never seen half-written: the bytes go to a
// temporary file in the target's directory, which is renamed over the target once
// it is complete. A failure leaves no partial file and keeps an earlier file of
// that name as it was. A run stopped by Ctrl+C or a termination request removes
// its temporary file on the way out; one killed outright leaves it, and the next run
// that writes into that directory removes it. A run holds its temporary file as long as
// it lives (a lock on POSIX, the open file on Windows), and only a file that nobody holds
// is taken for a leftover: the process id in its name tells nothing of a run in another
// PID namespace or on another host. Also: output directories made so that a failed run
// can take them away again, and scratch files for data that waits on disk.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file_input.hpp"

namespace kest::base {

// What a replaced file must survive besides a crash of the program.
enum class Commit {
  // The bytes reach the disk before the file takes the target's name, and the new name
  // after it: a power cut leaves the old file or the whole new one.
  ToDisk,
  // The system writes both back when it sees fit; a power cut soon after the run may
  // leave an empty or partial file under the target's name.
  Lazily,
};

// An output file written front to back, in pieces, and put in place by commit(). Until
// then its bytes are in a temporary file beside the target, which is removed when the
// object goes without commit(). Small writes are gathered in a buffer; copies from an
// input file pass from file to file without passing through this process where the
// system allows it. Errors name the target, not the temporary file.
class OutputFile {
 public:
  // Creates the temporary file for `path` (first removing what dead runs left in its
  // directory). The finished file gets the permission bits `mode` under the process's
  // file-creation mask. Errors read "open PATH: reason".
  static Result<OutputFile> create(const std::string& path, unsigned mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Appends `bytes`. Errors read "write PATH: reason".
  Result<> write(std::string_view bytes);
  // Appends `length` bytes of `input` from `offset` on. An input that ends before them
  // gives "read INPUT: unexpected EOF".
  Result<> copyFrom(const InputFile& input, std::uint64_t offset, std::uint64_t length);
  // The number of bytes appended so far.
  std::uint64_t size() const { return size_; }
  // Whether writing to the file has failed (a failed copy may also have failed reading
  // its input, which leaves this unset).
  bool writeFailed() const { return writeFailed_; }

  // Writes what is buffered, commits the file as `commit` says, closes it and renames it
  // over the target. Errors read "write PATH: ...", "sync PATH: ...", "close PATH: ..."
  // or "rename PATH: ...".
  Result<> commit(Commit commit = Commit::ToDisk);

 private:
  // The temporary file's registration for removal on a signal; platform code makes it.
  struct Pending;
  static void forget(Pending* pending);
  using PendingRegistration = std::unique_ptr<Pending, void (*)(Pending*)>;

  OutputFile(std::string path, std::string temporary, std::intptr_t handle, PendingRegistration pending);
  Result<> flush();
  Result<> writeThrough(std::string_view bytes);
  // Copies through a large buffer: large reads and large writes.
  Result<> copyThroughBuffer(const InputFile& input, std::uint64_t offset, std::uint64_t length);
  void abandon();

  std::string path_;
  std::string temporary_;
  std::intptr_t handle_;
  PendingRegistration pending_;
  std::string buffer_;
  std::uint64_t size_ = 0;
  bool writeFailed_ = false;
};

// Writes `bytes` as the file `path`, replacing any file of that name. The new file gets
// the permission bits `mode` under the process's file-creation mask (0644 for an image
// PDF, 0666 for files the PDF engine writes). Errors name `path`, not the temporary file.
Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned mode, Commit commit = Commit::ToDisk);

// Removes the temporary files that dead runs left in `directory`: regular files named in
// replaceFile's form (".NAME.kest-PID-N-A.tmp") that removeIfAbandoned takes. Only the first
// call for a directory in a run does the work; replaceFile makes it. Errors are ignored.
void removeStaleTemporaryFiles(const std::string& directory);

// Removes the temporary file `path` unless a live run, this one included, holds it; whether
// it did. A symbolic link, a directory and a file this user may not open are left alone.
bool removeIfAbandoned(const std::string& path);

// Creates the directory `path` with all missing parents (permission bits 0777 under the
// file-creation mask); an existing directory is fine. Returns the directories it made,
// outermost first. Errors read "mkdir PATH: reason".
Result<std::vector<std::string>> createDirectories(const std::string& path);

// Removes the directories that createDirectories made, innermost first, as long as they
// are empty; for when the output they were made for is abandoned.
void removeCreatedDirectories(const std::vector<std::string>& created);

// A temporary file without a name in `directory`, written in order and read back as an
// input file, deleted by the system when it is closed (on Linux also when the process
// dies).
class ScratchFile {
 public:
  // Errors read "open DIRECTORY: reason".
  static Result<ScratchFile> create(const std::string& directory);

  // Appends `bytes`. Errors read "write DIRECTORY: reason".
  Result<> append(std::string_view bytes);
  // The bytes appended so far, to read or to copy into an output file; errors of reading
  // name the directory.
  const InputFile& contents() const { return file_; }
  std::uint64_t size() const { return file_.size(); }
  // The bytes appended, as an input file of their own; the scratch file is used up.
  InputFile takeContents() && { return std::move(file_); }

 private:
  explicit ScratchFile(InputFile file) : file_(std::move(file)) {}

  InputFile file_;
};

}  // namespace kest::base
