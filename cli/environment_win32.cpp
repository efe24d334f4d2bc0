#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>

#include "cli/environment.hpp"

namespace kest::cli {

namespace {

std::wstring toWide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

std::optional<std::string> environmentValue(const std::string& name) {
  const wchar_t* value = _wgetenv(toWide(name).c_str());
  if (!value) return std::nullopt;
  return toUtf8(value);
}

void appendToFile(const std::string& path, std::string_view text) {
  int fd = _wopen(toWide(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return;
  while (!text.empty()) {
    int written = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (written <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  _close(fd);
}

}  // namespace kest::cli
