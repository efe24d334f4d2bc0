#pragma once
// What the document commands' handlers share: refusing their flags, completing the
// output name, and reporting the operation's result.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "cli/command.hpp"

namespace kest::cmd {

// Prints `message` in red and the command's usage on standard error; the handler
// returns the failure this gives.
cli::Outcome refuseFlags(const cli::Command& command, std::string_view message);

// `name` with ".pdf" appended unless it already ends in ".pdf" in any letter case.
std::string withPdfSuffix(std::string name);

// Prints "Task failed: …" in red when the operation failed, else the green completion
// line; the handler returns what this gives.
cli::Outcome reportOutcome(const base::Result<>& outcome);

}  // namespace kest::cmd
