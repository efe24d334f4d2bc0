#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/file_output.hpp"
#include "base/paths.hpp"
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
  std::string name = "." + stem + ".kest-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + "-" + std::to_string(attempt) + ".tmp";
  return (target.parent_path() / name).string();
}

// The temporary files being written, for the signal handler: a run ended by SIGINT,
// SIGTERM or SIGHUP removes them on its way out. Fixed slots, so that the handler
// touches neither the allocator nor a lock.
struct PendingFile {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
enum : int { kFree, kFilling, kActive };
PendingFile pendingFiles[8];

void removePendingFilesAndEnd(int signal) {
  for (PendingFile& file : pendingFiles) {
    if (file.state.load() == kActive) ::unlink(file.path);
  }
  // Back to the default action: the signal, raised again and delivered once this
  // returns, ends the process as it would have without the handler.
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void installSignalHandlers() {
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current{};
      // A signal the parent chose to ignore (a background job, nohup) stays ignored.
      if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action{};
      action.sa_handler = removePendingFilesAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Keeps `path` in a slot while it exists as a temporary file.
class PendingRemoval {
 public:
  explicit PendingRemoval(const std::string& path) {
    installSignalHandlers();
    if (path.size() >= PATH_MAX) return;
    for (PendingFile& file : pendingFiles) {
      int expected = kFree;
      if (!file.state.compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(file.path, path.c_str(), path.size() + 1);
      file.state.store(kActive);
      slot_ = &file;
      return;
    }
  }
  ~PendingRemoval() {
    if (slot_) slot_->state.store(kFree);
  }
  PendingRemoval(const PendingRemoval&) = delete;
  PendingRemoval& operator=(const PendingRemoval&) = delete;

 private:
  PendingFile* slot_ = nullptr;
};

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

}  // namespace

Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned mode, Commit commit) {
  if (std::filesystem::path(path).filename().empty()) return std::unexpected(Error::fromSystem("open", path, EISDIR));
  const std::string directory = cleanPath(std::filesystem::path(path).parent_path().string());
  removeStaleTemporaryFiles(directory);

  std::string temporary;
  std::optional<PendingRemoval> pending;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = temporaryPathFor(path, attempt);
    pending.emplace(temporary);  // before the file exists: no moment without it
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return std::unexpected(Error::fromSystem("open", path, errno));
  }
  if (fd < 0) return std::unexpected(Error::fromSystem("open", path, EEXIST));

  auto fail = [&](std::string_view operation, int err) -> Result<> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(Error::fromSystem(operation, path, err));
  };
  if (!writeAll(fd, bytes)) return fail("write", errno);
  if (commit == Commit::ToDisk && !syncToDisk(fd)) return fail("sync", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename", errno);
  if (commit == Commit::ToDisk) syncDirectory(directory);
  return {};
}

}  // namespace kest::base
