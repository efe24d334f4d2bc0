#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "base/pending_files.hpp"
#include "base/utf8.hpp"

namespace kest::base {

namespace {

// A name in the target's directory that no other writer uses: hidden, with the
// process id and a counter, so that two runs into one directory never meet.
std::string temporaryPathFor(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path target(path);
  // A target name near the 255-byte limit must still leave room for the additions:
  // the temporary name keeps at most its first 64 bytes, cut between UTF-8 characters.
  std::string stem = target.filename().string();
  stem.resize(utf8PrefixLength(stem, 64));
  std::string name = "." + stem + ".kest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                     std::to_string(attempt) + ".tmp";
  return (target.parent_path() / name).string();
}

// The lock by which a run holds its temporary file: flock's, which belongs to the open
// file rather than to the process. So it conflicts within one process too (a run's own
// clean-up never takes its own file), no other descriptor of the file closing releases it
// (as it would a process's fcntl lock), and it ends with the process however that ends.
// NFS passes it to the server as a lock of the whole file, which other hosts see; there
// an exclusive lock needs a file opened for writing. False with errno set when it is not
// granted: EWOULDBLOCK while another holds it, or an error of a file system without locks.
bool lockExclusively(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether `path` names the open file `fd` (the name itself, not where a link leads).
bool isNamed(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The temporary files being written, for the signal handler: a run ended by SIGINT,
// SIGTERM or SIGHUP removes them on its way out.
PendingFiles<char, PATH_MAX> pendingFiles;

void removePendingFilesAndEnd(int signal) {
  pendingFiles.forEachHeld([](const char* path) { ::unlink(path); });
  // Back to the default action: the signal, raised again and delivered once this
  // returns, ends the process as it would have without the handler.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void installSignalHandlers() {
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      // A signal the parent chose to ignore (a background job, nohup) stays ignored.
      if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = removePendingFilesAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;  // used only for its initialisation, once
}

PendingFiles<char, PATH_MAX>::Hold holdPending(const std::string& path) {
  installSignalHandlers();
  return pendingFiles.hold(path);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// fsync, where the file system can: one that cannot sync this kind of file says so
// with EINVAL (or ENOTSUP), which is no failure of the data.
bool syncToDisk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL || errno == ENOTSUP;
  }
  return true;
}

// The directory's entry for a renamed file reaches the disk only when the directory
// itself is synced. Failures are ignored: the file's bytes are already safe.
void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)syncToDisk(fd);
  ::close(fd);
}

// Copies from file to file inside the kernel; returns the bytes copied, which fall short
// of `length` when the input ends or the system cannot copy this way (the caller goes on
// through a buffer).
std::uint64_t copyInKernel(int in, std::uint64_t offset, int out, std::uint64_t length) {
  std::uint64_t done = 0;
  while (done < length) {
    loff_t from = static_cast<loff_t>(offset + done);
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, std::size_t{1} << 30));
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

}  // namespace

struct OutputFile::Pending {
  explicit Pending(const std::string& path) : held(holdPending(path)) {}
  PendingFiles<char, PATH_MAX>::Hold held;
};

void OutputFile::forget(Pending* pending) { delete pending; }

Result<OutputFile> OutputFile::create(const std::string& path, unsigned mode) {
  if (std::filesystem::path(path).filename().empty()) return std::unexpected(Error::fromSystem("open", path, EISDIR));
  removeStaleTemporaryFiles(cleanPath(std::filesystem::path(path).parent_path().string()));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporaryPathFor(path, attempt);
    PendingRegistration pending(new Pending(temporary), forget);  // before the file exists: no moment without it
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
      if (errno != EEXIST) return std::unexpected(Error::fromSystem("open", path, errno));
      continue;
    }
    // Between its creation and the lock the file is held by nobody, and another run's
    // clean-up may take it for a leftover: then that run holds the lock now, or has removed
    // the file already, and the next name is tried. On a file system without locks the file
    // goes unlocked, as every leftover there is kept.
    const bool locked = lockExclusively(fd);
    if ((locked || errno != EWOULDBLOCK) && isNamed(fd, temporary))
      return OutputFile(path, std::move(temporary), fd, std::move(pending));
    ::close(fd);
  }
  return std::unexpected(Error::fromSystem("open", path, EEXIST));
}

bool removeIfAbandoned(const std::string& path) {
  // Opened without following a link and without waiting (for a FIFO put there meanwhile,
  // or a lease), for writing where this user may (see lockExclusively); a file it may
  // not open at all is left alone.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_WRONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags);
  if (fd < 0) return false;
  // With the lock taken no run can hold the file any more; the name is checked to be
  // still this file's, or another one under it would go.
  struct stat status {};
  const bool removed = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && lockExclusively(fd) &&
                       isNamed(fd, path) && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// The name goes while the file is still open and locked: until then it is this run's.
void OutputFile::abandon() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (handle_ != InputFile::kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = InputFile::kNoHandle;
  pending_.reset();
}

Result<> OutputFile::writeThrough(std::string_view bytes) {
  if (!writeAll(static_cast<int>(handle_), bytes)) {
    writeFailed_ = true;
    return std::unexpected(Error::fromSystem("write", path_, errno));
  }
  return {};
}

Result<> OutputFile::copyFrom(const InputFile& input, std::uint64_t offset, std::uint64_t length) {
  if (auto flushed = flush(); !flushed) return flushed;
  const std::uint64_t copied =
      copyInKernel(static_cast<int>(input.nativeHandle()), offset, static_cast<int>(handle_), length);
  size_ += copied;
  return copyThroughBuffer(input, offset + copied, length - copied);
}

Result<> OutputFile::commit(Commit commit) {
  auto fail = [this](std::string_view operation, int error) -> Result<> {
    abandon();
    return std::unexpected(Error::fromSystem(operation, path_, error));
  };
  if (auto flushed = flush(); !flushed) {
    abandon();
    return flushed;
  }
  if (commit == Commit::ToDisk && !syncToDisk(static_cast<int>(handle_))) return fail("sync", errno);
  // The file stays open, and so locked, until it has its name: an unlocked temporary file
  // is another run's to remove. Closing a duplicate reports what closing the file would
  // (NFS writes back and tells of failures there) without releasing the lock.
  const int duplicate = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0 || ::close(duplicate) != 0) return fail("close", errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail("rename", errno);
  temporary_.clear();
  pending_.reset();
  ::close(static_cast<int>(handle_));
  handle_ = InputFile::kNoHandle;
  if (commit == Commit::ToDisk) syncDirectory(cleanPath(std::filesystem::path(path_).parent_path().string()));
  return {};
}

Result<ScratchFile> ScratchFile::create(const std::string& directory) {
  const std::string where = directory.empty() ? "." : directory;
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without nameless files: a named one, unlinked at once.
    std::string name = (std::filesystem::path(where) / ".kest-scratch-XXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return std::unexpected(Error::fromSystem("open", where, errno));
  return ScratchFile(InputFile(where, fd, {}));
}

Result<> ScratchFile::append(std::string_view bytes) {
  if (!writeAll(static_cast<int>(file_.handle_), bytes))
    return std::unexpected(Error::fromSystem("write", file_.path_, errno));
  file_.stamp_.size += bytes.size();
  return {};
}

}  // namespace kest::base
