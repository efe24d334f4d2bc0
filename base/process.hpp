#pragma once
// This process as the operating system numbers it: in the names of files and directories
// that must not meet those of other processes at the same time.
// One implementation per platform: process_posix.cpp and process_win32.cpp.

#include <cstdint>

namespace kest::base {

std::uint64_t currentProcessId();

}  // namespace kest::base
