#pragma once
// `kest update` (alias `u`): how to upgrade the tool through each channel it is
// distributed by. It changes nothing itself.

#include "cli/command.hpp"

namespace kest::cmd {

// Adds the command to `root`.
void registerUpdate(cli::Command& root);

}  // namespace kest::cmd
