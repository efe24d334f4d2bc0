#pragma once
// What the document commands' handlers share: refusing their flags, completing the
// output name, and reporting the operation's result.

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "base/error.hpp"

namespace kest::cmd {

// Prints `message` in red and the command's usage on standard error, then ends the
// process with status 1.
[[noreturn]] void refuseFlags(const cli::Command& command, std::string_view message);

// `name` with ".pdf" appended unless it already ends in ".pdf" in any letter case.
std::string withPdfSuffix(std::string name);

// Prints "Task failed: …" in red and ends the process with status 1 when the
// operation failed, else prints the green completion line.
void reportOutcome(const base::Result<>& outcome);

}  // namespace kest::cmd
