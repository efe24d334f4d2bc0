#pragma once
// Reading input files named by UTF-8 text (the standard library's narrow file names
// would pass through a code page on Windows), and the one way to read a file whole.

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.hpp"

namespace kest::base {

// Opens `utf8Path` for binary reading; nullptr with errno set on failure.
std::FILE* openForReading(const std::string& utf8Path);

// The size in bytes of the open `file`, in 64 bits on every platform (a C library's
// ftell is 32 bits on Windows). Errors read "stat PATH: reason", naming `path`.
Result<std::uint64_t> fileSize(std::FILE* file, const std::string& path);

// The rest of the open `file`, from where it stands to its end. `expectedSize` (0 when
// unknown) is what is reserved up front. Errors read "read PATH: reason", naming `path`.
Result<std::string> readRest(std::FILE* file, const std::string& path, std::uintmax_t expectedSize = 0);

// The whole file `path`. Errors read "open PATH: reason" or "read PATH: reason".
Result<std::string> readFile(const std::string& path);

}  // namespace kest::base
