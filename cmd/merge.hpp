#pragma once
// `kest merge` (alias `m`): one PDF from several, in the order given.

#include "cli/command.hpp"

namespace kest::cmd {

// Adds the command and its flags to `root`.
void registerMerge(cli::Command& root);

}  // namespace kest::cmd
