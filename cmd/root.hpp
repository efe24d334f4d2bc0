#pragma once
// The root command `kest` and the entry routine that runs the command tree.

#include <string>
#include <vector>

namespace kest::cmd {

// The version the root reports; the entry point copies the build version here.
extern std::string version;

// The process's exit status: 0 when the run succeeded, 1 on any failure.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Runs the command tree on the process arguments (those after the program name) and
// returns the exit status; every failure has been reported by then. The program ends in
// one place, the entry point, with this status: main returns it, and on Windows wmain
// hands it to ExitProcess, skipping the runtime's exit-time destructors (main.cpp says why).
int Execute(std::vector<std::string> arguments);

}  // namespace kest::cmd
