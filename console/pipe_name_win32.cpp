#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <vector>

#include "console/pipe_name.hpp"

namespace kest::console {

namespace {

// Both functions are looked up when first needed: GetFileInformationByHandleEx is
// missing on the oldest systems, and NtQueryObject has no import library entry.
using FileInformationFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using QueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

template <class Fn>
Fn systemFunction(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  if (loaded == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

FileInformationFn fileInformationFunction() {
  static const auto fn = systemFunction<FileInformationFn>(L"kernel32.dll", "GetFileInformationByHandleEx");
  return fn;
}

// Room for the longest name the system gives (32767 UTF-16 units) and the header.
constexpr std::size_t kBufferBytes = 65536 + 64;

std::u16string fromUnits(const wchar_t* text, std::size_t bytes) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), bytes / sizeof(wchar_t));
}

}  // namespace

std::optional<std::u16string> pipeNameFromFileInformation(void* handle) {
  const FileInformationFn query = fileInformationFunction();
  if (query == nullptr) return std::nullopt;
  std::vector<std::max_align_t> buffer(kBufferBytes / sizeof(std::max_align_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::max_align_t));
  if (!query(handle, FileNameInfo, info, size)) return std::nullopt;
  const std::size_t room = size - offsetof(FILE_NAME_INFO, FileName);
  if (info->FileNameLength > room) return std::nullopt;
  return fromUnits(info->FileName, info->FileNameLength);
}

std::optional<std::u16string> pipeNameFromObject(void* handle) {
  static const auto query = systemFunction<QueryObjectFn>(L"ntdll.dll", "NtQueryObject");
  if (query == nullptr) return std::nullopt;
  std::vector<std::max_align_t> buffer(kBufferBytes / sizeof(std::max_align_t));
  // The name comes back as a counted string that points into the same buffer.
  struct ObjectName {
    UNICODE_STRING name;
  };
  auto* info = reinterpret_cast<ObjectName*>(buffer.data());
  const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(std::max_align_t));
  ULONG returned = 0;
  if (!NT_SUCCESS(query(handle, ObjectNameInformation, info, size, &returned))) return std::nullopt;
  if (info->name.Buffer == nullptr) return std::u16string();
  return fromUnits(info->name.Buffer, info->name.Length);
}

std::optional<std::u16string> pipeName(void* handle) {
  if (fileInformationFunction() != nullptr) return pipeNameFromFileInformation(handle);
  return pipeNameFromObject(handle);
}

}  // namespace kest::console
