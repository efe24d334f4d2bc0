#pragma once
// Writing an output file so that it is never seen half-written: the bytes go to a
// temporary file in the target's directory, which is renamed over the target once
// it is complete. A failure leaves no partial file and keeps an earlier file of
// that name as it was. A run stopped by Ctrl+C or a termination request removes
// its temporary file on the way out; one killed outright leaves it, and the next run
// that writes into that directory removes it.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kest::base {

// What a replaced file must survive besides a crash of the program.
enum class Commit {
  // The bytes reach the disk before the file takes the target's name, and the new name
  // after it: a power cut leaves the old file or the whole new one.
  ToDisk,
  // The system writes both back when it sees fit; a power cut soon after the run may
  // leave an empty or partial file under the target's name.
  Lazily,
};

// Writes `bytes` as the file `path`, replacing any file of that name. The new file gets
// the permission bits `mode` under the process's file-creation mask (0644 for an image
// PDF, 0666 for files the PDF engine writes). Errors name `path`, not the temporary file.
Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned mode, Commit commit = Commit::ToDisk);

// Removes the temporary files that dead runs left in `directory`: names of replaceFile's
// form (".NAME.kest-PID-N-A.tmp") whose process no longer runs. Only the first call for a
// directory in a run does the work; replaceFile makes it. Errors are ignored.
void removeStaleTemporaryFiles(const std::string& directory);

// Creates the directory `path` with all missing parents (permission bits 0777 under the
// file-creation mask); an existing directory is fine. Errors read "mkdir PATH: reason".
Result<> createDirectories(const std::string& path);

}  // namespace kest::base
