#pragma once
// The root command `kest` and the entry routine that runs the command tree.

#include <string>
#include <vector>

namespace kest::cmd {

// The version the root reports; the entry point copies the build version here.
extern std::string version;

// Runs the command tree on the process arguments (those after the program name).
// Returns when the run succeeds; ends the process with status 1 when it fails.
void Execute(std::vector<std::string> arguments);

}  // namespace kest::cmd
