#pragma once
// Writing an output file so that it is never seen half-written: the bytes go to a
// temporary file in the target's directory, which is renamed over the target once
// it is complete. A failure leaves no partial file and keeps an earlier file of
// that name as it was.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kest::base {

// Writes `bytes` as the file `path`, replacing any file of that name. The new file gets
// the permission bits `mode` under the process's file-creation mask (0644 for an image
// PDF, 0666 for files the PDF engine writes). Errors name `path`, not the temporary file.
Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned mode);

// Creates the directory `path` with all missing parents (permission bits 0777 under the
// file-creation mask); an existing directory is fine. Errors read "mkdir PATH: reason".
Result<> createDirectories(const std::string& path);

}  // namespace kest::base
