/*
 * Opens, measures and reads regular files through POSIX calls. The stamp comes from the opened
 * descriptor, not from the earlier look at the name, so it describes the very file that later
 * reads use.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_input.hpp"

namespace kest::base {

namespace {

Error notRegular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return Error::fromSystem("open", path, EISDIR);
  return Error("open " + path + ": not a regular file");
}

// Times become nanoseconds in one number: 2 s and 5 ns give 2,000,000,005.
FileStamp stampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(info.st_nlink)};
}

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return std::unexpected(Error::fromSystem("open", path, errno));
  if (!S_ISREG(before.st_mode)) return std::unexpected(notRegular(path, before.st_mode));
  // Non-blocking: should the name have become a FIFO since, opening it does not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::fromSystem("open", path, errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    // `opened` starts zeroed, so a mode other than 0 means fstat worked and the kind of file was
    // wrong; otherwise the saved error is the reason.
    if (opened.st_mode != 0) return std::unexpected(notRegular(path, opened.st_mode));
    return std::unexpected(Error::fromSystem("open", path, error));
  }
  return InputFile(path, fd, stampOf(opened));
}

std::optional<FileStamp> InputFile::measure(std::intptr_t handle) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return std::nullopt;
  return stampOf(info);
}

InputFile::~InputFile() {
  if (handle_ != InputFile::kNoHandle) ::close(static_cast<int>(handle_));
}

Result<std::size_t> InputFile::readFromSystem(std::uint64_t offset, char* into, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's file position alone, so threads can read through one handle at
    // once.
    const ssize_t n = ::pread(static_cast<int>(handle_), into + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // A signal interrupted the call before it read anything: the same range is asked for again.
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromSystem("read", path_, errno));
    }
    // The file ended early; the short count lets readAt notice that it was cut.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace kest::base
