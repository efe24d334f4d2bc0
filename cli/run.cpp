#include "cli/run.hpp"

#include <optional>

#include "cli/choose.hpp"
#include "cli/command.hpp"
#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/output.hpp"
#include "cli/quote.hpp"

// Fixed wording (README.md, Layout): the help command's texts and the error lines.

namespace kest::cli {

namespace {

// The version line: a failure to write it is the command's failure, said on standard error.
base::Result<Outcome> writeVersion(std::string_view text) {
  if (base::Result<> written = writeOutput(text); !written) {
    reportError(written.error().message() + "\n");
    return std::unexpected(written.error());
  }
  return Outcome::Succeeded;
}

// Help, like usage, is shown as far as it can be: its write errors are not the run's.
void showHelp(const Command& command) { (void)writeOutput(helpText(command)); }

// `help [command]`: the help of the command that its arguments name.
std::unique_ptr<Command> makeHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>(CommandDefinition{
      .use = "help [command]",
      .shortText = "Help about any command",
      .longText = "Help provides help for any command in the application.\nSimply type " + root.name() +
                  " help [path to command] for full details.",
      .handler = [](Command& self, const std::vector<std::string>& args) -> base::Result<Outcome> {
        Choice choice = choose(self.root(), args);
        if (choice.error) {
          reportError("Unknown help topic " + quoteList(args) + "\n");
          reportError(usageText(self.root()));
          return Outcome::Succeeded;
        }
        choice.command->addHelpFlags();
        showHelp(*choice.command);
        return Outcome::Succeeded;
      },
  });
  help->complete = [](Command& self, const std::vector<std::string>& args, std::string_view partial) {
    Completions result{{}, kDirectiveNoFileComp};
    Choice choice = choose(self.root(), args);
    if (choice.error) return result;
    for (const Command* child : choice.command->sortedChildren()) {
      if ((child->isAvailable() || child == choice.command->helpCommand) && child->name().starts_with(partial)) {
        result.candidates.push_back(child->name() + "\t" + child->shortText());
      }
    }
    return result;
  };
  return help;
}

bool flagIsSet(const Command& command, std::string_view name) {
  const Flag* flag = command.flags().find(name);
  return flag && flag->kind() == FlagKind::Boolean && flag->boolean;
}

// Parses `args` as the flags of `command`, then prints its version or calls its handler.
// Nothing when help was asked for instead (the caller prints it). Adds the command's help
// and version flags first.
base::Result<std::optional<Outcome>> executeChosen(Command& command, const std::vector<std::string>& args) {
  command.addHelpFlags();
  std::vector<std::string> positional = args;
  if (command.parsesFlags) {
    auto parsed = command.flags().parse(args);
    if (!parsed) return std::unexpected(parsed.error());
    positional = std::move(parsed->positional);
    if (flagIsSet(command, kHelpFlag)) return std::nullopt;
    if (!command.version().empty() && flagIsSet(command, kVersionFlag)) { return writeVersion(versionLine(command)); }
  }
  if (!command.runnable()) return std::nullopt;
  if (command.checkArguments) {
    if (base::Result<> valid = command.checkArguments(command, positional); !valid)
      return std::unexpected(valid.error());
  }
  return command.run(positional);
}

}  // namespace

base::Result<Outcome> execute(Command& root, std::vector<std::string> args) {
  if (!root.children().empty() && !root.helpCommand) { root.helpCommand = &root.addChild(makeHelpCommand(root)); }

  // The completion request command exists only while it is being called.
  Command* request = &root.addChild(makeCompletionRequestCommand());
  if (choose(root, args).command != request) {
    root.removeChild(*request);
    request = nullptr;
  }

  bool hasOwnChildren = false;
  for (const auto& child : root.children()) {
    hasOwnChildren |= child.get() != root.helpCommand && child.get() != request;
  }
  if (hasOwnChildren) root.addChild(makeCompletionCommand(root));

  Choice choice = choose(root, std::move(args));
  if (choice.error) {
    reportError("Error: " + choice.error->message() + "\n");
    reportError("Run '" + choice.command->path() + " --help' for usage.\n");
    return std::unexpected(*choice.error);
  }

  Command& command = *choice.command;
  base::Result<std::optional<Outcome>> outcome = executeChosen(command, choice.args);
  if (!outcome) {
    reportError("Error: " + outcome.error().message() + "\n");
    reportError(usageText(command) + "\n");
    return std::unexpected(outcome.error());
  }
  if (!*outcome) {
    showHelp(command);
    return Outcome::Succeeded;
  }
  return **outcome;
}

}  // namespace kest::cli
