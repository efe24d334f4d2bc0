#pragma once
// The little the framework needs of the operating system besides its two output
// streams: reading an environment variable and appending to a log file.
// One implementation per platform: environment_posix.cpp and environment_win32.cpp.

#include <optional>
#include <string>
#include <string_view>

namespace kest::cli {

// The variable's value in UTF-8, or nullopt when it is not set.
std::optional<std::string> environmentValue(const std::string& name);

// Appends `text` to the file at `path` (UTF-8), creating it with permissions 0644
// when missing. Failures are ignored: the file only collects debugging lines.
void appendToFile(const std::string& path, std::string_view text);

}  // namespace kest::cli
