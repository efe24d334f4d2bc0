#pragma once
// `kest split` (alias `s`): one PDF cut into files of a fixed number of pages, or
// one file per top-level bookmark.

#include "cli/command.hpp"

namespace kest::cmd {

// Adds the command and its flags to `root`.
void registerSplit(cli::Command& root);

}  // namespace kest::cmd
