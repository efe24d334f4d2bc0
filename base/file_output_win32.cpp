#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "base/wide.hpp"

namespace kest::base {

namespace {

// The C library's number for a system error code, so that messages read as on
// every other platform ("open out\a.pdf: No such file or directory").
int errnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// A name in the target's directory that no other writer uses: hidden by its dot,
// with the process id and a counter, so that two runs into one directory never meet.
std::wstring temporaryPathFor(const std::filesystem::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  // A target name near the 255-character limit must still leave room for the additions:
  // the temporary name keeps at most its first 64 UTF-16 units, never half a surrogate pair.
  std::wstring stem = target.filename().wstring();
  if (stem.size() > 64) stem.resize(stem[63] >= 0xD800 && stem[63] <= 0xDBFF ? 63 : 64);
  std::wstring name = L"." + stem + L".kest-" + std::to_wstring(GetCurrentProcessId()) +
                      L"-" + std::to_wstring(counter++) + L"-" + std::to_wstring(attempt) + L".tmp";
  return (target.parent_path() / name).wstring();
}

// The temporary files being written, for the console's control handler: a run ended by
// Ctrl+C, Ctrl+Break or the closing of its console removes them on its way out. The
// handler runs on a thread of its own while the writer may still hold the file open,
// which is why the file is opened to share deletion: it goes when its last handle closes.
constexpr std::size_t kPendingPathUnits = 1024;  // longer paths are not removed this way
struct PendingFile {
  std::atomic<int> state{0};
  wchar_t path[kPendingPathUnits];
};
enum : int { kFree, kFilling, kActive };
PendingFile pendingFiles[8];

BOOL WINAPI removePendingFiles(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    for (PendingFile& file : pendingFiles) {
      if (file.state.load() == kActive) DeleteFileW(file.path);
    }
  }
  return FALSE;  // the next handler, in the end the system's, ends the process as before
}

class PendingRemoval {
 public:
  explicit PendingRemoval(const std::wstring& path) {
    static const bool installed = SetConsoleCtrlHandler(removePendingFiles, TRUE) != 0;
    (void)installed;
    if (path.size() >= kPendingPathUnits) return;
    for (PendingFile& file : pendingFiles) {
      int expected = kFree;
      if (!file.state.compare_exchange_strong(expected, kFilling)) continue;
      std::copy(path.c_str(), path.c_str() + path.size() + 1, file.path);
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

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

// Windows has no permission bits of this kind: `mode` does not apply.
Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned /*mode*/, Commit commit) {
  const std::filesystem::path target = toFsPath(path);
  if (target.filename().empty()) return std::unexpected(Error::fromSystem("open", path, EISDIR));
  removeStaleTemporaryFiles(fromFsPath(target.parent_path()));
  std::wstring temporary;
  std::optional<PendingRemoval> pending;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temporary = temporaryPathFor(target, attempt);
    pending.emplace(temporary);  // before the file exists: no moment without it
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return std::unexpected(Error::fromSystem("open", path, errnoFor(GetLastError())));
    }
  }
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(Error::fromSystem("open", path, EEXIST));

  auto fail = [&](std::string_view operation) -> Result<> {
    const DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return std::unexpected(Error::fromSystem(operation, path, errnoFor(code)));
  };
  if (!writeAll(file, bytes)) return fail("write");
  // Windows has no directory to sync: the write-through rename below commits the new name.
  if (commit == Commit::ToDisk && !FlushFileBuffers(file)) return fail("sync");
  const BOOL closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) return fail("close");
  if (!MoveFileExW(temporary.c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("rename");
  }
  return {};
}

}  // namespace kest::base
