#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "base/pending_files.hpp"
#include "base/wide.hpp"
#include "base/windows_error.hpp"

namespace kest::base {

namespace {

// A name in the target's directory that no other writer uses: hidden by its dot,
// with the process id and a counter, so that two runs into one directory never meet.
std::wstring temporaryPathFor(const std::filesystem::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  // A target name near the 255-character limit must still leave room for the additions:
  // the temporary name keeps at most its first 64 UTF-16 units, never half a surrogate pair.
  std::wstring stem = target.filename().wstring();
  if (stem.size() > 64) stem.resize(stem[63] >= 0xD800 && stem[63] <= 0xDBFF ? 63 : 64);
  std::wstring name = L"." + stem + L".kest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter++) + L"-" + std::to_wstring(attempt) + L".tmp";
  return (target.parent_path() / name).wstring();
}

// The temporary files being written, for the console's control handler: a run ended by
// Ctrl+C, Ctrl+Break or the closing of its console removes them on its way out. The
// handler runs on a thread of its own while the writer may still hold the file open,
// which is why the file is opened to share deletion: it goes when its last handle closes.
// Sharing deletion lets another run delete it too, but another run's clean-up opens a
// leftover shared with nobody (removeIfAbandoned), which fails while the writer holds it.
PendingFiles<wchar_t, 1024> pendingFiles;  // longer paths are not removed this way

BOOL WINAPI removePendingFiles(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    pendingFiles.forEachHeld([](const wchar_t* path) { DeleteFileW(path); });
  }
  return FALSE;  // the next handler, in the end the system's, ends the process as before
}

PendingFiles<wchar_t, 1024>::Hold holdPending(const std::wstring& path) {
  static const bool installed = SetConsoleCtrlHandler(removePendingFiles, TRUE) != 0;
  (void)installed;  // used only for its initialisation, once
  return pendingFiles.hold(path);
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

Error systemError(std::string_view operation, const std::string& path) {
  return Error::fromSystem(operation, path, errnoFromWindows(GetLastError()));
}

}  // namespace

struct OutputFile::Pending {
  explicit Pending(const std::wstring& path) : held(holdPending(path)) {}
  PendingFiles<wchar_t, 1024>::Hold held;
};

void OutputFile::forget(Pending* pending) { delete pending; }

// Windows has no permission bits of this kind: `mode` does not apply.
Result<OutputFile> OutputFile::create(const std::string& path, unsigned /*mode*/) {
  const std::filesystem::path target = toFsPath(path);
  if (target.filename().empty()) return std::unexpected(Error::fromSystem("open", path, EISDIR));
  removeStaleTemporaryFiles(fromFsPath(target.parent_path()));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = temporaryPathFor(target, attempt);
    PendingRegistration pending(new Pending(temporary), forget);  // before the file exists: no moment without it
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return OutputFile(path, fromFsPath(temporary), reinterpret_cast<std::intptr_t>(file), std::move(pending));
    if (GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(systemError("open", path));
  }
  return std::unexpected(Error::fromSystem("open", path, EEXIST));
}

bool removeIfAbandoned(const std::string& path) {
  // Opened for deletion and shared with nobody: that fails while any other handle to the
  // file is open, above all its writer's for as long as the writer lives, and keeps every
  // other opening out until the file is gone. A link is opened as itself, not followed; a
  // directory does not open this way.
  const HANDLE file = CreateFileW(toFsPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_DISPOSITION_INFO disposition{TRUE};  // delete on close
  const bool removed =
      GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(file);  // the file goes with the handle
  return removed;
}

// The file is deleted while it is still open: until it closes, the name is this run's.
void OutputFile::abandon() {
  if (!temporary_.empty()) DeleteFileW(toFsPath(temporary_).c_str());
  temporary_.clear();
  if (handle_ != InputFile::kNoHandle) CloseHandle(handleOf(handle_));
  handle_ = InputFile::kNoHandle;
  pending_.reset();
}

Result<> OutputFile::writeThrough(std::string_view bytes) {
  if (!writeAll(handleOf(handle_), bytes)) {
    writeFailed_ = true;
    return std::unexpected(systemError("write", path_));
  }
  return {};
}

// Large reads and writes through one buffer: Windows has no copy of a range of one open
// file into another.
Result<> OutputFile::copyFrom(const InputFile& input, std::uint64_t offset, std::uint64_t length) {
  if (auto flushed = flush(); !flushed) return flushed;
  return copyThroughBuffer(input, offset, length);
}

Result<> OutputFile::commit(Commit commit) {
  auto fail = [this](std::string_view operation) -> Result<> {
    Error error = systemError(operation, path_);
    abandon();
    return std::unexpected(std::move(error));
  };
  if (auto flushed = flush(); !flushed) {
    abandon();
    return flushed;
  }
  // Windows has no directory to sync: the write-through rename below commits the new name.
  if (commit == Commit::ToDisk && !FlushFileBuffers(handleOf(handle_))) return fail("sync");
  // Renamed while still open (it shares deletion, which renaming needs): a temporary file
  // that nobody holds is another run's to remove.
  if (!MoveFileExW(toFsPath(temporary_).c_str(), toFsPath(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail("rename");
  temporary_.clear();
  pending_.reset();
  CloseHandle(handleOf(handle_));  // fails only for a handle that is not one
  handle_ = InputFile::kNoHandle;
  return {};
}

// A named file that the system deletes when its handle closes.
Result<ScratchFile> ScratchFile::create(const std::string& directory) {
  static std::atomic<unsigned> counter{0};
  const std::string where = directory.empty() ? "." : directory;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = (toFsPath(where) / (L".kest-scratch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                                  std::to_wstring(counter++) + L".tmp"))
                                  .wstring();
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return ScratchFile(InputFile(where, reinterpret_cast<std::intptr_t>(file), {}));
    if (GetLastError() != ERROR_FILE_EXISTS) return std::unexpected(systemError("open", where));
  }
  return std::unexpected(Error::fromSystem("open", where, EEXIST));
}

Result<> ScratchFile::append(std::string_view bytes) {
  // Written at the end by position: reads elsewhere in the file never move where writes go.
  std::uint64_t at = file_.stamp_.size;
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD written = 0;
    if (!WriteFile(handleOf(file_.handle_), bytes.data(), piece, &written, &position))
      return std::unexpected(systemError("write", file_.path_));
    bytes.remove_prefix(written);
    at += written;
  }
  file_.stamp_.size = at;
  return {};
}

}  // namespace kest::base
