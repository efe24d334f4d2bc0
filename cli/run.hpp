#pragma once
// Running a command tree on the process arguments: the built-in commands, the
// choice of the command, flag parsing, help, version, the handler, and the report
// of what went wrong.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command.hpp"

namespace kest::cli {

// Runs the tree of `root` on `args` (the arguments after the program name). Adds
// `help` (and `completion`, and `__complete` while it is called) to the root. An
// unknown command or a parse error is reported on standard error ("Error: …" and
// a pointer to the help or the usage) and returned, as is a handler's error after the
// same report; otherwise the outcome is the handler's (help and the version line succeed).
base::Result<Outcome> execute(Command& root, std::vector<std::string> args);

}  // namespace kest::cli
