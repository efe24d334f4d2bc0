#pragma once
// Shell completion: the `completion` command that prints a shell's script, and the
// hidden `__complete` command through which those scripts ask for candidates.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/completion_scripts.hpp"

namespace kest::cli {

// `completion` with the children bash, zsh, fish and powershell for the tree of `root`.
std::unique_ptr<Command> makeCompletionCommand(const Command& root);

// `__complete [command-line]` (alias `__completeNoDesc`): answers one request.
std::unique_ptr<Command> makeCompletionRequestCommand();

// The candidates and directive for the command line `args` (without the program's
// name; the last argument is the word being completed, possibly empty), and the
// error met on the way, if any (the candidates found so far still count).
struct CompletionAnswer {
  Completions completions;
  std::optional<std::string> error;
};
CompletionAnswer findCompletions(Command& root, std::vector<std::string> args);

// "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp" and so on.
std::string directiveNames(int directive);

}  // namespace kest::cli
