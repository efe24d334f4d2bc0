#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>

#include "base/wide.hpp"
#include "console/console_rules.hpp"
#include "console/pipe_name.hpp"
#include "console/terminal.hpp"

namespace kest::console {

namespace {

HANDLE handleOf(Stream stream) { return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool isConsole(HANDLE handle, DWORD& mode) { return usable(handle) && GetConsoleMode(handle, &mode) != 0; }

// Files and pipes get the UTF-8 bytes as they are.
bool writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), piece, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A console gets UTF-16, so that every character shows whatever its code page. Long
// texts go in pieces that never part a surrogate pair.
bool writeConsoleText(HANDLE handle, std::string_view bytes) {
  const std::wstring wide = base::toWide(bytes);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    std::size_t piece = std::min<std::size_t>(rest.size(), 8192);
    if (piece < rest.size() && IS_LOW_SURROGATE(rest[piece])) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(piece), &written, nullptr) || written == 0) return false;
    rest.remove_prefix(written);
  }
  return true;
}

// Standard output as the status printer writes to it. On a console without
// escape-sequence processing, colour sequences become console text attributes.
struct StatusStream {
  bool translate = false;
  WORD resetAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
};
StatusStream statusStream;  // set once by setUpConsole, before other threads exist

bool writeTranslated(std::string_view bytes) {
  const HANDLE out = handleOf(Stream::Out);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  WORD attributes = GetConsoleScreenBufferInfo(out, &info) ? info.wAttributes : statusStream.resetAttributes;
  bool ok = true;
  for (const TextPiece& piece : splitColourSequences(bytes)) {
    if (piece.isColour) {
      attributes = applyColourParameters(attributes, statusStream.resetAttributes, piece.text);
      ok = SetConsoleTextAttribute(out, attributes) != 0 && ok;
    } else {
      ok = write(Stream::Out, piece.text) && ok;
    }
  }
  return ok;
}

// Closes a handle on every path out of the scope that opened it.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { CloseHandle(handle); }
};

}  // namespace

bool write(Stream stream, std::string_view bytes) {
  const HANDLE handle = handleOf(stream);
  if (!usable(handle)) return false;
  if (bytes.empty()) return true;
  DWORD mode = 0;
  return isConsole(handle, mode) ? writeConsoleText(handle, bytes) : writeBytes(handle, bytes);
}

bool isTerminal(Stream stream) {
  const HANDLE handle = handleOf(stream);
  DWORD mode = 0;
  if (isConsole(handle, mode)) return true;
  if (!usable(handle) || GetFileType(handle) != FILE_TYPE_PIPE) return false;
  const std::optional<std::u16string> name = pipeName(handle);
  return name && isPtyMasterPipeName(*name);
}

int terminalWidth(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = handleOf(stream);
  if (!usable(handle) || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return std::max(0, info.srWindow.Right - info.srWindow.Left + 1);
}

void commitToDevice(Stream stream) {
  // Only files: on a pipe, FlushFileBuffers waits until the reader has taken
  // everything, which would stall the program on a reader busy with the other stream.
  const HANDLE handle = handleOf(stream);
  if (usable(handle) && GetFileType(handle) == FILE_TYPE_DISK) (void)FlushFileBuffers(handle);
}

bool startedFromDesktop() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const HandleCloser closer{snapshot};

  // The walk finds this process's entry for the parent's id, then the parent's entry.
  const DWORD self = GetCurrentProcessId();
  auto find = [&](auto matches) -> std::optional<PROCESSENTRY32W> {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (matches(entry)) return entry;
    }
    return std::nullopt;
  };
  const auto own = find([&](const PROCESSENTRY32W& e) { return e.th32ProcessID == self; });
  if (!own) return false;
  const auto parent = find([&](const PROCESSENTRY32W& e) { return e.th32ProcessID == own->th32ParentProcessID; });
  if (!parent) return false;
  const std::wstring_view name(parent->szExeFile, wcsnlen(parent->szExeFile, MAX_PATH));
  return name == L"explorer.exe";
}

void setUpConsole() {
  statusStream = StatusStream{};
  const HANDLE out = handleOf(Stream::Out);
  DWORD mode = 0;
  if (!isConsole(out, mode)) return;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    statusStream.translate = true;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info)) statusStream.resetAttributes = info.wAttributes;
  }
  // Lets escape sequences that bypass the status stream (the spinner's) show as
  // colour; left on at exit.
  (void)SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool writeStatus(std::string_view bytes) {
  return statusStream.translate ? writeTranslated(bytes) : write(Stream::Out, bytes);
}

}  // namespace kest::console
