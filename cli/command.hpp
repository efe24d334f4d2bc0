#pragma once
// A command of the tree: its definition (use line, aliases, texts, handler,
// version), its children and its flags.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "cli/flags.hpp"

namespace kest::cli {

class Command;

// The long names of the flags that addHelpFlags adds.
inline constexpr std::string_view kHelpFlag = "help";
inline constexpr std::string_view kVersionFlag = "version";

// How a handler's work ended. Failed: it failed and has already told the user why,
// so the run fails and the framework prints nothing more.
enum class Outcome { Succeeded, Failed };

// Called with the chosen command and the positional arguments left after parsing.
// An error value is a failure the framework reports itself, as it reports a parse
// error ("Error: …" and the usage), and the run fails.
using Handler = std::function<base::Result<Outcome>(Command&, const std::vector<std::string>&)>;

// Checks the positional arguments before the handler runs.
using ArgumentCheck = std::function<base::Result<>(const Command&, const std::vector<std::string>&)>;

// Candidates offered for the word being completed, and how the shell should use them.
struct Completions {
  std::vector<std::string> candidates;  // "value" or "value\tdescription"
  int directive = 0;
};
using CompletionFunction =
    std::function<Completions(Command&, const std::vector<std::string>& args, std::string_view partial)>;

// The fixed data of one command.
struct CommandDefinition {
  std::string use{};  // the name, optionally followed by words only the usage shows
  std::vector<std::string> aliases{};
  std::string shortText{};
  std::string longText{};
  std::string example{};
  Handler handler{};
  std::string version{};  // root only: enables --version
};

class Command {
 public:
  explicit Command(CommandDefinition definition);

  const CommandDefinition& definition() const { return definition_; }
  std::string name() const;  // the use line up to its first space
  const std::vector<std::string>& aliases() const { return definition_.aliases; }
  const std::string& shortText() const { return definition_.shortText; }
  const std::string& longText() const { return definition_.longText; }
  const std::string& example() const { return definition_.example; }
  const std::string& version() const { return definition_.version; }
  void setVersion(std::string version) { definition_.version = std::move(version); }
  // For a handler that reads the command's flags through their handles, which exist
  // only once the command does.
  void setHandler(Handler handler) { definition_.handler = std::move(handler); }
  bool runnable() const { return static_cast<bool>(definition_.handler); }
  base::Result<Outcome> run(const std::vector<std::string>& args) { return definition_.handler(*this, args); }
  bool hasNameOrAlias(std::string_view word) const;

  // Built-in commands set these.
  bool hidden = false;
  bool flagsInUseLine = true;  // " [flags]" after the use line
  bool parsesFlags = true;  // false: every argument is positional
  ArgumentCheck checkArguments;
  CompletionFunction complete;
  // The name or alias by which the command was last chosen.
  std::string calledAs;

  Command* parent() const { return parent_; }
  Command& root();
  // The names from the root down to this command, separated by spaces ("kest completion bash").
  std::string path() const;

  // Children in the order they were added.
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  // Children in byte order of their names, as lists show them.
  std::vector<Command*> sortedChildren() const;
  Command& addChild(std::unique_ptr<Command> child);
  std::unique_ptr<Command> removeChild(const Command& child);
  // The built-in help command among this command's children, if any.
  Command* helpCommand = nullptr;

  // Shown in command lists and suggested: not hidden, not the help command, and
  // runnable or with an available child of its own.
  bool isAvailable() const;
  bool hasAvailableChildren() const;
  // Neither runnable nor hidden, and all children help topics too.
  bool isHelpTopic() const;

  FlagSet& flags() { return flags_; }
  const FlagSet& flags() const { return flags_; }
  // Adds --help/-h, and for a command with a version --version/-v, unless present.
  void addHelpFlags();

  // The usage text to standard error, as a handler prints it after a failed check.
  void printUsage() const;

 private:
  CommandDefinition definition_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
};

}  // namespace kest::cli
