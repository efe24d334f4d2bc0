#pragma once
// Running a command tree on the process arguments: the built-in commands, the
// choice of the command, flag parsing, help, version, the handler, and the report
// of what went wrong.

#include <string>
#include <vector>

#include "cli/error.hpp"

namespace kest::cli {

class Command;

// Runs the tree of `root` on `args` (the arguments after the program name). Adds
// `help` (and `completion`, and `__complete` while it is called) to the root. An
// unknown command or a parse error is reported on standard error ("Error: …" and
// a pointer to the help or the usage) and returned; help, the version line and
// handlers that return end the run without an error.
Status execute(Command& root, std::vector<std::string> args);

// Parses `args` as the flags of `command`, then prints its help or version, or
// calls its handler. Returns true when help was asked for instead (the caller
// prints it). Adds the command's help and version flags first.
Result<bool> executeChosen(Command& command, const std::vector<std::string>& args);

}  // namespace kest::cli
