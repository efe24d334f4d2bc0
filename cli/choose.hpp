#pragma once
// Choosing the command that the arguments name, and suggestions for a word that
// names none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kest::cli {

class Command;

// The arguments that may name subcommands of `command`: "--" ends the scan; a flag
// written as "--name" or "-x" (no "=") takes the next argument with it unless
// `command` declares it as a flag without value; other flags and empty arguments
// are skipped.
std::vector<std::string> commandWords(const std::vector<std::string>& args, const Command& command);

struct Choice {
  Command* command;
  std::vector<std::string> args;  // what remains for the chosen command, flags included
  std::optional<base::Error> error;  // unknown command (only the root refuses words)
};

// Follows the words from `root` down the tree, matching names and aliases exactly.
Choice choose(Command& root, std::vector<std::string> args);

// Edit distance between the two texts in ASCII lower case, byte by byte.
std::size_t editDistance(std::string_view a, std::string_view b);

// Names of the available children of `command` within distance 2 of `word` or
// beginning with it (both in lower case), in the order they were added.
std::vector<std::string> suggestionsFor(const Command& command, std::string_view word);

}  // namespace kest::cli
