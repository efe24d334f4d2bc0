#pragma once
// `kest img2pdf` (alias `i`): one PDF from the images of a directory.

#include "cli/command.hpp"

namespace kest::cmd {

// Adds the command and its flags to `root`.
void registerImg2pdf(cli::Command& root);

}  // namespace kest::cmd
