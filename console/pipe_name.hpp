#pragma once
// The name of the pipe behind a Windows handle, as the system reports it, for the
// test whether a standard stream is the pipe of a Cygwin or MSYS pseudo-terminal
// (console_rules.hpp `isPtyMasterPipeName`). Windows only (pipe_name_win32.cpp).

#include <optional>
#include <string>

namespace kest::console {

// The handle's name from GetFileInformationByHandleEx (file-name information), such
// as "\msys-1888ae32e00d56aa-pty0-to-master"; from NtQueryObject (object-name
// information) where that function is missing. nullopt when the name can't be read.
std::optional<std::u16string> pipeName(void* handle);

// The two ways of reading the name, on their own.
std::optional<std::u16string> pipeNameFromFileInformation(void* handle);
std::optional<std::u16string> pipeNameFromObject(void* handle);

}  // namespace kest::console
