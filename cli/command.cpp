/*
 * Keeps a tree of commands in which a parent owns its children and a child points back to its
 * parent. The walks to the root, the path and the availability checks recurse over these links, so
 * adding and removing must change both directions together. Names are cut from the use line at
 * each call. Help flags can be requested repeatedly, because they are looked up before they are
 * added.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "cli/help.hpp"
#include "cli/output.hpp"

// Fixed wording (README.md, Layout): the help and version flags' usage texts.

namespace kest::cli {

Command::Command(CommandDefinition definition) : definition_(std::move(definition)) {}

std::string Command::name() const { return definition_.use.substr(0, definition_.use.find(' ')); }

bool Command::hasNameOrAlias(std::string_view word) const {
  return name() == word || std::find(aliases().begin(), aliases().end(), word) != aliases().end();
}

Command& Command::root() { return parent_ ? parent_->root() : *this; }

std::string Command::path() const { return parent_ ? parent_->path() + " " + name() : name(); }

std::vector<Command*> Command::sortedChildren() const {
  std::vector<Command*> sorted;
  for (const auto& child : children_) sorted.push_back(child.get());
  // Stable, so children with equal names stay in the order they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return sorted;
}

Command& Command::addChild(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::unique_ptr<Command> Command::removeChild(const Command& child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<Command> removed = std::move(*it);
  children_.erase(it);
  removed->parent_ = nullptr;
  // The caller now owns the command and may destroy it, so the pointer must not outlive this call.
  if (helpCommand == removed.get()) helpCommand = nullptr;
  return removed;
}

bool Command::isAvailable() const {
  if (hidden) return false;
  if (parent_ && parent_->helpCommand == this) return false;
  return runnable() || hasAvailableChildren();
}

bool Command::hasAvailableChildren() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->isAvailable(); });
}

bool Command::isHelpTopic() const {
  if (runnable() || hidden) return false;
  // With no children all_of is true, so a childless command without a handler is a topic unless
  // hidden.
  return std::all_of(children_.begin(), children_.end(), [](const auto& c) { return c->isHelpTopic(); });
}

void Command::addHelpFlags() {
  if (!flags_.find(kHelpFlag)) flags_.addBoolean(std::string(kHelpFlag), "h", false, "help for " + name());
  if (!version().empty() && !flags_.find(kVersionFlag)) {
    // If another flag already holds "v", the version flag gets its long name only.
    flags_.addBoolean(std::string(kVersionFlag), flags_.findShorthand("v") ? "" : "v", false, "version for " + name());
  }
}

void Command::printUsage() const { reportError(usageText(*this)); }

}  // namespace kest::cli
