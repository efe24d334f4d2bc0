#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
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
  (void)installed;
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
    if (fd >= 0) return OutputFile(path, std::move(temporary), fd, std::move(pending));
    if (errno != EEXIST) return std::unexpected(Error::fromSystem("open", path, errno));
  }
  return std::unexpected(Error::fromSystem("open", path, EEXIST));
}

void OutputFile::abandon() {
  if (handle_ != InputFile::kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = InputFile::kNoHandle;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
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
  const int closed = ::close(static_cast<int>(handle_));
  handle_ = InputFile::kNoHandle;
  if (closed != 0) return fail("close", errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail("rename", errno);
  temporary_.clear();
  pending_.reset();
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
