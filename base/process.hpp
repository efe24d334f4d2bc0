#pragma once
// This process and others as the operating system numbers them: enough to tell whether
// the run that left a file behind is still at work.
// One implementation per platform: process_posix.cpp and process_win32.cpp.

#include <cstdint>

namespace kest::base {

std::uint64_t currentProcessId();

// Whether a process with this id exists now. One the system won't let us look at
// counts as running; so does a process that has ended but not yet been reaped.
bool processIsRunning(std::uint64_t id);

}  // namespace kest::base
