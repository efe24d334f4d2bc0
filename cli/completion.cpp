/*
 * Builds the commands that print completion scripts and answers the requests those scripts send
 * back. For a request, the last word is split off, the command is chosen from the rest, a flag
 * awaiting its value is looked for, the remaining words are parsed and only then are candidates
 * gathered. Parsing works on the flags of the live command tree, and the later steps ask those
 * flags whether they were given, so the order matters. Candidates and the closing directive go to
 * standard output, messages to standard error.
 */
#include "cli/completion.hpp"

#include <algorithm>
#include <string_view>

#include "base/visible_text.hpp"
#include "cli/choose.hpp"
#include "cli/environment.hpp"
#include "cli/output.hpp"
#include "cli/quote.hpp"
#include "cli/values.hpp"

// Fixed wording (README.md, Layout): the commands' texts, the error messages and the directive names.

namespace kest::cli {

namespace {

// Both request names must match the ones completionScript writes into the scripts, where they are
// spelled out separately.
constexpr std::string_view kRequestName = "__complete";
constexpr std::string_view kRequestNoDescName = "__completeNoDesc";
// The directive bits 1 to 32 add up to 63, so a value from 64 on cannot be a combination of them.
constexpr int kDirectiveLimit = 64;

// Fills every "%[1]s" of `format` with `name`.
std::string withName(std::string_view format, std::string_view name) {
  std::string out;
  constexpr std::string_view kPlaceholder = "%[1]s";
  // Each round copies the text before the placeholder, adds the name and drops both text and
  // placeholder from the front of `format`. An inserted name is therefore never searched itself,
  // and the loop ends with the remainder that holds no placeholder.
  for (std::size_t at; (at = format.find(kPlaceholder)) != std::string_view::npos;) {
    out += format.substr(0, at);
    out += name;
    format.remove_prefix(at + kPlaceholder.size());
  }
  return out + std::string(format);
}

constexpr std::string_view kCompletionLong =
    "Generate the autocompletion script for %[1]s for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

// One child of the completion command. Its name is also the key completionScript looks up, so an
// entry without a script there would print an empty text.
struct Shell {
  std::string_view name;
  std::string_view longText;
};

constexpr Shell kShells[] = {
    {"bash",
     "Generate the autocompletion script for the bash shell.\n\n"
     "This script depends on the 'bash-completion' package.\n"
     "If it is not installed already, you can install it via your OS's package manager.\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(%[1]s completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t%[1]s completion bash > /etc/bash_completion.d/%[1]s\n\n"
     "#### macOS:\n\n"
     "\t%[1]s completion bash > $(brew --prefix)/etc/bash_completion.d/%[1]s\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"zsh",
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment you will need\n"
     "to enable it.  You can execute the following once:\n\n"
     "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <(%[1]s completion zsh)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n"
     "\t%[1]s completion zsh > \"${fpath[1]}/_%[1]s\"\n\n"
     "#### macOS:\n\n"
     "\t%[1]s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%[1]s\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"fish",
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t%[1]s completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t%[1]s completion fish > ~/.config/fish/completions/%[1]s.fish\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"powershell",
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t%[1]s completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n"},
};

base::Result<> refuseArguments(const Command& command, const std::vector<std::string>& args) {
  if (args.empty()) return {};
  return base::fail("unknown command " + quote(args[0]) + " for " + quote(command.path()));
}

// The directive matters here: an empty list alone would let the shell fall back to file names.
Completions offerNothing(Command&, const std::vector<std::string>&, std::string_view) {
  return {{}, kDirectiveNoFileComp};
}

bool isFlagArgument(std::string_view arg) {
  // Something must follow the dashes: "-x" and "--n" count as flags, while "-" and "--" do not.
  return (arg.size() >= 3 && arg.starts_with("--")) || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// A word being completed that starts a flag's name rather than giving a value ("--na", "-").
bool isFlagName(std::string_view partial) {
  return partial.starts_with("-") && partial.find('=') == std::string_view::npos;
}

Flag* findFlag(const Command& command, std::string_view name) {
  // A one-character name is looked up as a shorthand only, even if it was written with two dashes.
  return name.size() == 1 ? command.flags().findShorthand(name) : command.flags().find(name);
}

// The word being completed, and the flag whose value it is, if any.
struct CompletedWord {
  const Flag* valueFlag = nullptr;
  std::string partial;  // without a "--name=" or "-x=" before the value
  std::vector<std::string> args;  // the words before it, without the flag word that takes the value
};

// Is a flag's value being completed: "--name=…", "-x=…", or a word after "--name" / "-x"?
// A flag named there that the command does not have is an error before anything is
// parsed, unless a "--" before the partial word made every later word an argument.
base::Result<CompletedWord> findCompletedWord(const Command& command, const std::vector<std::string>& args,
                                              const std::string& partial) {
  const CompletedWord plain{nullptr, partial, args};
  // An unfinished flag name has no value yet, and a command that parses no flags has none to look
  // for, so the words go back unchanged.
  if (!command.parsesFlags || isFlagName(partial)) return plain;
  CompletedWord word = plain;
  std::string flagName;
  bool withEquals = false;
  if (std::size_t equals = partial.find('='); partial.starts_with("-") && equals != std::string::npos) {
    // "--out=fi" has its "=" at 5, which gives the flag "out" and the partial word "fi". After a
    // single dash only the letter just before "=" counts, so "-ab=1" gives "b".
    flagName = partial.starts_with("--") ? partial.substr(2, equals - 2) : partial.substr(equals - 1, 1);
    word.partial = partial.substr(equals + 1);
    withEquals = true;
  }
  if (flagName.empty() && !args.empty()) {
    const std::string& previous = args.back();
    if (isFlagArgument(previous) && previous.find('=') == std::string::npos) {
      // In a group such as "-abc" only the last letter can take the next word as its value, so "c"
      // is looked up.
      flagName = previous.starts_with("--") ? previous.substr(2) : previous.substr(previous.size() - 1);
      // The flag word leaves the list to be parsed because its value is still being typed.
      word.args.pop_back();
    }
  }
  if (flagName.empty()) return word;
  const Flag* flag = findFlag(command, flagName);
  if (!flag) {
    // `plain` rather than `word`, so that the whole partial word and the flag-like word before it
    // are restored as arguments.
    if (std::find(args.begin(), args.end(), "--") != args.end()) return plain;
    return base::fail("Subcommand '" + command.name() + "' does not support flag '" + base::visibleText(flagName) +
                      "'");
  }
  // A flag that needs no value takes the next word only as "-x=…".
  if (!withEquals && !flag->needsValue()) return plain;
  word.valueFlag = flag;
  return word;
}

// The command's visible flags whose "--name" or "-x" starts with `partial`; a flag already
// given is offered again only when it takes a list.
Completions flagNames(const Command& command, std::string_view partial) {
  Completions result{{}, kDirectiveNoFileComp};
  for (const Flag* flag : command.flags().visibleSorted()) {
    if (flag->changed() && flag->kind() != FlagKind::TextList) continue;
    if (("--" + flag->name()).starts_with(partial))
      result.candidates.push_back("--" + flag->name() + "\t" + flag->usage());
    // The two forms are separate candidates: the partial word "-" can match both, "--" only the
    // long one.
    if (!flag->shorthand().empty() && ("-" + flag->shorthand()).starts_with(partial)) {
      result.candidates.push_back("-" + flag->shorthand() + "\t" + flag->usage());
    }
  }
  if (result.candidates.size() == 1 && result.candidates[0].ends_with("=")) result.directive = kDirectiveNoSpace;
  return result;
}

// The command's children (the available ones and the help command) whose names start with
// `partial`; files are not offered once the command has any child to offer.
Completions childNames(const Command& command, std::string_view partial) {
  Completions result;
  for (const Command* child : command.sortedChildren()) {
    if (!child->isAvailable() && child != command.helpCommand) continue;
    if (child->name().starts_with(partial)) result.candidates.push_back(child->name() + "\t" + child->shortText());
    // Set outside the name check, so a prefix that fits no child still rules out file names.
    result.directive = kDirectiveNoFileComp;
  }
  return result;
}

bool anyFlagGiven(const Command& command) {
  const auto& flags = command.flags().all();
  return std::any_of(flags.begin(), flags.end(), [](const auto& flag) { return flag->changed(); });
}

// The candidates for `word` once the words before it were parsed as `parsed`: flag names,
// children, and what the command's own completion function adds for its arguments.
Completions offerCandidates(Command& command, const CompletedWord& word, const Parsed& parsed) {
  // After "--" every word is an argument: no flag is being completed.
  const bool flagsMayFollow = !parsed.sawTerminator;
  Completions result;
  if (!word.valueFlag && isFlagName(word.partial) && flagsMayFollow) {
    result = flagNames(command, word.partial);
    // A command that parses no flags goes on instead, since the word may just as well be an
    // argument for its own completion function.
    if (command.parsesFlags) return result;
  } else if (!word.valueFlag && parsed.positional.empty() && !anyFlagGiven(command)) {
    // Children fit only as the first argument: a positional argument or a flag already given to
    // this command rules them out, as does a flag value being completed.
    result = childNames(command, word.partial);
  }
  // Flags have no completion functions of their own; the command's serves its arguments.
  if (!(word.valueFlag && flagsMayFollow) && command.complete) {
    Completions more = command.complete(command, parsed.positional, word.partial);
    result.candidates.insert(result.candidates.end(), more.candidates.begin(), more.candidates.end());
    // The function's directive replaces the one set above; the bits are not merged.
    result.directive = more.directive;
  }
  return result;
}

std::string trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(kSpace);
  // Text of nothing but white space must stop here, because the length below cannot be computed
  // from npos.
  if (first == std::string_view::npos) return "";
  // For " ab " the first kept index is 1 and the last is 2, so 2 - 1 + 1 = 2 characters are
  // copied.
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// Writes "[Debug] [Error] MESSAGE\n" to standard error and to the debug file, if one is set.
void reportCompletionError(const std::string& message) {
  const std::string line = "[Debug] [Error] " + message + "\n";
  if (auto path = environmentValue("BASH_COMP_DEBUG_FILE"); path && !path->empty()) appendToFile(*path, line);
  reportError(line);
}

// The name the request was called by decides first, then the environment. The root's own variable,
// KEST_COMPLETION_DESCRIPTIONS for a root named "kest", goes before the general CLI one, which is
// read only when the first is unset or empty. Text that does not parse as a boolean leaves
// descriptions on.
bool descriptionsWanted(Command& request) {
  if (request.calledAs == kRequestNoDescName) return false;
  const std::string suffix = "COMPLETION_DESCRIPTIONS";
  std::string value = environmentValue(envVarName(request.root().name(), suffix)).value_or("");
  if (value.empty()) value = environmentValue(envVarName("CLI", suffix)).value_or("");
  auto wanted = parseBoolean(value);
  return !wanted || *wanted;
}

base::Result<Outcome> answerRequest(Command& request, const std::vector<std::string>& args) {
  CompletionAnswer answer = findCompletions(request.root(), args);
  // An error does not end the answer: the candidates and the directive line are still written, so
  // the script has something complete to read.
  if (answer.error) reportCompletionError(*answer.error);
  const bool descriptions = descriptionsWanted(request);
  std::string out;
  for (std::string_view candidate : answer.completions.candidates) {
    // Without a tab, find gives npos and substr keeps the whole candidate.
    if (!descriptions) candidate = candidate.substr(0, candidate.find('\t'));
    // The script reads one candidate per line, so a second line of a description would look like
    // another candidate.
    candidate = candidate.substr(0, candidate.find('\n'));
    out += trimSpace(candidate) + "\n";
  }
  // Written last and even without candidates, since the script expects the directive at the end,
  // for example ":4".
  out += ":" + std::to_string(answer.completions.directive) + "\n";
  // The shell's completion function reads what it gets and asks nothing more: a failed
  // answer has no one to be reported to.
  (void)writeOutput(out);
  reportError("Completion ended with directive: " + directiveNames(answer.completions.directive) + "\n");
  return Outcome::Succeeded;
}

}  // namespace

std::unique_ptr<Command> makeCompletionCommand(const Command& root) {
  auto completion = std::make_unique<Command>(CommandDefinition{
      .use = "completion",
      .shortText = "Generate the autocompletion script for the specified shell",
      .longText = withName(kCompletionLong, root.name()),
  });
  // This command gets no handler, so it counts as available only through its children.
  completion->checkArguments = refuseArguments;
  completion->complete = offerNothing;
  for (const Shell& shell : kShells) {
    auto child = std::make_unique<Command>(CommandDefinition{
        .use = std::string(shell.name),
        .shortText = "Generate the autocompletion script for " + std::string(shell.name),
        .longText = withName(shell.longText, root.name()),
    });
    child->checkArguments = refuseArguments;
    child->complete = offerNothing;
    child->flagsInUseLine = shell.name != "bash";
    // The flag has to be added before the handler is set, because the handler needs the handle
    // returned here.
    const BooleanFlag noDescriptions =
        child->flags().addBoolean("no-descriptions", "", false, "disable completion descriptions");
    // Name and handle are captured by value, as the handler runs long after this loop has ended.
    // The flag is read at that time, and the root's name is asked for then too, whereas the help
    // texts above took it when the tree was built.
    child->setHandler([name = std::string(shell.name), noDescriptions](
                          Command& self, const std::vector<std::string>&) -> base::Result<Outcome> {
      const ScriptDescriptions descriptions =
          noDescriptions.value() ? ScriptDescriptions::Omitted : ScriptDescriptions::Included;
      // Unlike a completion request, a script that could not be written is a failure the user
      // should see, so the error is handed to the framework.
      if (auto written = writeOutput(completionScript(name, self.root().name(), descriptions)); !written) {
        return std::unexpected(written.error());
      }
      return Outcome::Succeeded;
    });
    // Adding the child sets its parent; without that link, self.root() in the handler would stop
    // at the child itself.
    completion->addChild(std::move(child));
  }
  return completion;
}

std::unique_ptr<Command> makeCompletionRequestCommand() {
  auto request = std::make_unique<Command>(CommandDefinition{
      .use = std::string(kRequestName) + " [command-line]",
      .aliases = {std::string(kRequestNoDescName)},
      .shortText = "Request shell completion choices for the specified command-line",
      .longText = std::string(kRequestName) + " is a special command that is used by the shell completion logic\n"
                                              "to request completion choices for the specified command-line.",
      .handler = answerRequest,
  });
  // Hidden commands are not available, which also keeps this one out of the candidates from
  // childNames.
  request->hidden = true;
  request->flagsInUseLine = false;
  // The words belong to another command's line and may look like flags, so they must arrive here
  // unparsed.
  request->parsesFlags = false;
  request->checkArguments = [](const Command&, const std::vector<std::string>& args) -> base::Result<> {
    // The word at the cursor is passed even when it is empty, so a proper request has at least one
    // argument.
    if (!args.empty()) return {};
    return base::fail("requires at least 1 arg(s), only received 0");
  };
  return request;
}

// `args` is a copy because its last word is cut off. For "completion" and "ba", the command is
// chosen by "completion" alone and "ba" is the partial word. Of its children only bash fits, and
// offerNothing then adds no candidate and sets the directive to 4.
CompletionAnswer findCompletions(Command& root, std::vector<std::string> args) {
  std::string partial = args.empty() ? "" : args.back();
  if (!args.empty()) args.pop_back();

  Choice choice = choose(root, args);
  if (choice.error) return {{{}, 0}, "unable to find a command for arguments: " + plainList(args)};
  Command& command = *choice.command;
  // These flags must exist before the lookup and the parse below; otherwise a "--help" before the
  // partial word would be refused as unsupported.
  if (command.parsesFlags) command.addHelpFlags();

  base::Result<CompletedWord> word = findCompletedWord(command, choice.args, partial);
  if (!word) return {{{}, 0}, word.error().message()};
  // Stays as it is for a command that parses no flags: all words are positional and no "--" counts
  // as seen.
  Parsed parsed{word->args, false};
  if (command.parsesFlags) {
    auto result = command.flags().parse(word->args);
    if (!result) {
      return {{{}, 0},
              "Error while parsing flags from args " + plainList(word->args) + ": " + result.error().message()};
    }
    parsed = std::move(*result);
  }
  for (std::string_view name : {kHelpFlag, kVersionFlag}) {
    // After help or version there is nothing left to complete, not even a file name. The check
    // depends on the parse above, and the null test covers a command that has no such flag.
    if (const Flag* flag = command.flags().find(name); flag && flag->changed()) return {{{}, kDirectiveNoFileComp}, {}};
  }
  return {offerCandidates(command, *word, parsed), {}};
}

std::string directiveNames(int directive) {
  if (directive >= kDirectiveLimit) {
    return "ERROR: unexpected ShellCompDirective value: " + std::to_string(directive);
  }
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {kDirectiveError, "ShellCompDirectiveError"},
      {kDirectiveNoSpace, "ShellCompDirectiveNoSpace"},
      {kDirectiveNoFileComp, "ShellCompDirectiveNoFileComp"},
      {kDirectiveFilterFileExt, "ShellCompDirectiveFilterFileExt"},
      {kDirectiveFilterDirs, "ShellCompDirectiveFilterDirs"},
      {kDirectiveKeepOrder, "ShellCompDirectiveKeepOrder"},
  };
  std::string names;
  // The table's order decides the order of the names. For 6, bits 2 and 4 match and give
  // "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp"; 0 matches none and gets the default
  // name.
  for (const auto& [bit, name] : kNames) {
    if (directive & bit) names += (names.empty() ? "" : ", ") + std::string(name);
  }
  return names.empty() ? "ShellCompDirectiveDefault" : names;
}

}  // namespace kest::cli
