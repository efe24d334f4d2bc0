/*
 * Builds the help, usage and version texts of a command as strings and writes nothing itself.
 * helpText puts the description before usageText, which appends one section after another from
 * what the command reports about its flags and children. Each section brings its own leading line
 * breaks, so a skipped one leaves no gap.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "cli/command.hpp"

// Fixed wording (README.md, Layout): the headings and the layout of help and usage.

namespace kest::cli {

namespace {

constexpr std::size_t kMinimumPadding = 11;

std::string trimTrailingSpace(std::string text) {
  while (!text.empty() && std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos) {
    text.pop_back();
  }
  return text;
}

std::string padRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "kest img2pdf [flags]": the parent's path, the use line, and " [flags]" when the
// command has visible flags (unless it turns that off).
std::string useLine(const Command& command) {
  // A command without a parent shows its use text alone. The search for [flags] keeps the word
  // from appearing twice when the use text already has it.
  std::string line =
      command.parent() ? command.parent()->path() + " " + command.definition().use : command.definition().use;
  if (command.flagsInUseLine && command.flags().hasVisible() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

}  // namespace

std::string usageText(const Command& command) {
  const bool listsChildren = command.hasAvailableChildren();
  std::string out = "Usage:";
  if (command.runnable()) out += "\n  " + useLine(command);
  if (listsChildren) out += "\n  " + command.path() + " [command]";
  if (!command.aliases().empty()) {
    out += "\n\nAliases:\n  " + command.name();
    for (const std::string& alias : command.aliases()) out += ", " + alias;
  }
  if (!command.example().empty()) out += "\n\nExamples:\n" + command.example();
  if (listsChildren) {
    std::size_t nameWidth = kMinimumPadding;
    // The width covers all children, also those not listed below, and is at least 11, so when no
    // name is longer a name of 4 characters gets 7 spaces of padding.
    for (const auto& child : command.children()) nameWidth = std::max(nameWidth, child->name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* child : command.sortedChildren()) {
      if (child->isAvailable() || child->name() == "help") {
        out += "\n  " + padRight(child->name(), nameWidth) + " " + child->shortText();
      }
    }
  }
  // The table ends each row with a line break; trimming the last one lets the next section's own
  // breaks leave exactly one empty line.
  if (command.flags().hasVisible()) out += "\n\nFlags:\n" + trimTrailingSpace(command.flags().table());
  const auto& children = command.children();
  if (std::any_of(children.begin(), children.end(), [](const auto& c) { return c->isHelpTopic(); })) {
    std::size_t pathWidth = kMinimumPadding;
    for (const auto& child : children) pathWidth = std::max(pathWidth, child->path().size());
    out += "\n\nAdditional help topics:";
    for (const Command* child : command.sortedChildren()) {
      if (child->isHelpTopic()) out += "\n  " + padRight(child->path(), pathWidth) + " " + child->shortText();
    }
  }
  if (listsChildren) {
    out += "\n\nUse \"" + command.path() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string helpText(const Command& command) {
  std::string out = trimTrailingSpace(command.longText().empty() ? command.shortText() : command.longText());
  if (!out.empty()) out += "\n\n";
  // A command that can't run and has no children gets its description only; if that is empty too,
  // the result is an empty text.
  if (command.runnable() || !command.children().empty()) out += usageText(command);
  return out;
}

std::string versionLine(const Command& command) { return command.name() + " version " + command.version() + "\n"; }

}  // namespace kest::cli
