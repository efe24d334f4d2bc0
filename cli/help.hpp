#pragma once
// The texts a command shows about itself: its help, its usage and the version line.

#include <string>

namespace kest::cli {

class Command;

// "Usage:" with the use line, aliases, examples, available commands, flag table and
// the closing pointer to the help, ending in one line break.
std::string usageText(const Command& command);

// The long text (or the short text) and an empty line, then the usage.
std::string helpText(const Command& command);

// "kest version 1.0.2\n".
std::string versionLine(const Command& command);

}  // namespace kest::cli
