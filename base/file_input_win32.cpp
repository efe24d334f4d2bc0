/*
 * Opens, measures and reads files through the Windows API. Attributes looked up by name turn away
 * directories and devices before anything is opened; the handle is then checked again and
 * measured, and that stamp fixes the size for later reads. System failures are turned into errno
 * values, so messages take the same form as on POSIX systems.
 */
#include <windows.h>

#include <algorithm>

#include <cerrno>

#include "base/file_input.hpp"
#include "base/paths.hpp"
#include "base/windows_error.hpp"

namespace kest::base {

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Reads the thread's last error, so it must be called before any other system call can replace
// that value.
Error systemError(std::string_view operation, const std::string& path) {
  return Error::fromSystem(operation, path, errnoFromWindows(GetLastError()));
}

Error notRegular(const std::string& path) { return Error("open " + path + ": not a regular file"); }

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
  const std::wstring name = toFsPath(path).wstring();
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &attributes))
    return std::unexpected(systemError("open", path));
  if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(Error::fromSystem("open", path, EISDIR));
  if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return std::unexpected(notRegular(path));
  // Full sharing lets other programs write, rename or delete the file while it is open; unchanged
  // is how a caller finds out about writes.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(systemError("open", path));
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return std::unexpected(notRegular(path));
  }
  const std::optional<FileStamp> stamp = measure(reinterpret_cast<std::intptr_t>(file));
  if (!stamp) {
    // Built before CloseHandle, which may overwrite the last error.
    Error error = systemError("open", path);
    CloseHandle(file);
    return std::unexpected(std::move(error));
  }
  return InputFile(path, reinterpret_cast<std::intptr_t>(file), *stamp);
}

// The file's identity, size and last write time, in one call on the open handle.
std::optional<FileStamp> InputFile::measure(std::intptr_t handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(handle), &info)) return std::nullopt;
  // Widened to 64 bits before the shift, or the high half would be lost: high 1 and low 2 give
  // 4,294,967,298.
  auto join = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
  return FileStamp{
      info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
      join(info.nFileSizeHigh, info.nFileSizeLow),
      static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
      // Windows has no status change time that programs cannot set: the rest must do.
      0, 0};
}

InputFile::~InputFile() {
  if (handle_ != InputFile::kNoHandle) CloseHandle(handleOf(handle_));
}

// Positioned reads (an OVERLAPPED offset on a handle opened for synchronous use), so that
// threads reading one file never share a file position.
Result<std::size_t> InputFile::readFromSystem(std::uint64_t offset, char* into, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    // ReadFile counts in 32 bits, so a longer read goes in pieces of at most 1 GiB; 3 GiB take at
    // least three calls.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length - done, std::size_t{1} << 30));
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    // Position 4,294,967,301 is split into Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD read = 0;
    if (!ReadFile(handleOf(handle_), into + done, piece, &read, &at)) {
      // With an OVERLAPPED offset, reading at the end of the file is reported as this error; it
      // counts as a short read, not a failure.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::unexpected(systemError("read", path_));
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

}  // namespace kest::base
