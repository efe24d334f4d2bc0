/*
 * Finds the command that the arguments name by walking down the command tree. At each level choose
 * takes the first word from commandWords, looks for a child with that name or alias, removes the
 * word with withoutWord and goes on from the child. When no child matches, the remaining arguments
 * go to the command reached; if that is still the root, a leftover word becomes an error, with
 * suggestions chosen by editDistance or a shared beginning.
 */
#include "cli/choose.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "cli/command.hpp"
#include "cli/quote.hpp"

// Fixed wording (README.md, Layout): the unknown-command message and its suggestion block.

namespace kest::cli {

namespace {

// Whether `arg` is a flag that takes the following argument as its value.
bool takesNextArgument(std::string_view arg, const Command& command) {
  if (arg.find('=') != std::string_view::npos) return false;
  if (arg.starts_with("--")) {
    const Flag* flag = command.flags().find(arg.substr(2));
    // An undeclared flag counts as taking a value, because it may belong to a command further
    // down: if only a child knows "--dpi", then in "--dpi 300 render" the word is "render", not
    // "300".
    return !(flag && !flag->needsValue());
  }
  // Longer single-dash arguments such as "-abc" never take the next argument with them.
  if (arg.size() == 2 && arg[0] == '-') {
    const Flag* flag = command.flags().findShorthand(arg.substr(1));
    return !(flag && !flag->needsValue());
  }
  return false;
}

// `args` without the first occurrence of `word` that commandWords would see as a word.
std::vector<std::string> withoutWord(const std::vector<std::string>& args, std::string_view word,
                                     const Command& command) {
  // The skipping must match commandWords, or the wrong argument could go: in "--out build build",
  // where --out takes a value, the second "build" is removed.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (takesNextArgument(arg, command)) {
      ++i;
    } else if (!arg.starts_with("-") && arg == word) {
      std::vector<std::string> rest(args);
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      return rest;
    }
  }
  return args;
}

}  // namespace

std::vector<std::string> commandWords(const std::vector<std::string>& args, const Command& command) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (takesNextArgument(arg, command)) {
      if (i + 2 >= args.size()) break;  // the value is the last argument: nothing follows
      ++i;
    } else if (!arg.empty() && arg[0] != '-') {
      words.push_back(arg);
    }
  }
  return words;
}

Choice choose(Command& root, std::vector<std::string> args) {
  Command* current = &root;
  for (;;) {
    // Collected anew at each level, since the flags that the current command declares decide which
    // arguments are values and which are words.
    std::vector<std::string> words = commandWords(args, *current);
    if (words.empty()) break;
    auto& children = current->children();
    auto match = std::find_if(children.begin(), children.end(),
                              [&](const auto& child) { return child->hasNameOrAlias(words[0]); });
    if (match == children.end()) break;
    args = withoutWord(args, words[0], *current);
    current = match->get();
    // Keeps the word as typed, which may be an alias.
    current->calledAs = words[0];
  }
  Choice choice{current, std::move(args), std::nullopt};
  // Only the root refuses words it cannot follow; every other command takes them as arguments.
  if (!current->parent() && !current->children().empty()) {
    // The loop stopped at the root, so a word still present here matched no child. The choice then
    // carries the error as well as the root.
    std::vector<std::string> words = commandWords(choice.args, *current);
    if (!words.empty()) {
      std::string message = "unknown command " + quote(words[0]) + " for " + quote(current->path());
      if (auto suggestions = suggestionsFor(*current, words[0]); !suggestions.empty()) {
        message += "\n\nDid you mean this?\n";
        for (const std::string& name : suggestions) message += "\t" + name + "\n";
      }
      choice.error = base::Error(message);
    }
  }
  return choice;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string s = base::lowerAscii(a);
  const std::string t = base::lowerAscii(b);
  // Two rows of the distance table are enough: previous[j] is the distance from the first i - 1
  // bytes of s to the first j of t. The first row is j, the cost of inserting j bytes into an
  // empty text.
  std::vector<std::size_t> previous(t.size() + 1), row(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= s.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= t.size(); ++j) {
      std::size_t substitution = previous[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
      // The cheapest of dropping a byte of s, inserting one of t, or replacing one, which is free
      // when they are equal. Swapped neighbours cost two: "mrege" to "merge" is 2.
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, substitution});
    }
    std::swap(previous, row);
  }
  // The swap has put the last finished row into previous; for an empty s it is still the first
  // row, giving the length of t.
  return previous[t.size()];
}

std::vector<std::string> suggestionsFor(const Command& command, std::string_view word) {
  std::vector<std::string> names;
  const std::string lowerWord = base::lowerAscii(word);
  for (const auto& child : command.children()) {
    if (!child->isAvailable()) continue;
    const std::string name = child->name();
    // The beginning catches what the distance misses: "enc" is 4 edits from "encrypt" but starts
    // it.
    if (editDistance(word, name) <= 2 || base::lowerAscii(name).starts_with(lowerWord)) names.push_back(name);
  }
  return names;
}

}  // namespace kest::cli
