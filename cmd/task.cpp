/*
 * Gives the document commands a common way to end: refused flags print a red line and the usage, a
 * finished operation prints a red or green line, and both yield the Outcome that the handler
 * returns.
 */
#include "cmd/task.hpp"

#include "base/ascii.hpp"
#include "console/status.hpp"

// Fixed wording (README.md, Layout): the failure and completion lines.

namespace kest::cmd {

cli::Outcome refuseFlags(const cli::Command& command, std::string_view message) {
  console::printStatus(message, console::Color::Red);
  command.printUsage();
  return cli::Outcome::Failed;
}

std::string withPdfSuffix(std::string name) {
  // A name shorter than 4 bytes is compared whole: "a" becomes "a.pdf", while "A.PDF" stays as it
  // is.
  const std::string_view ending = name.size() >= 4 ? std::string_view(name).substr(name.size() - 4) : name;
  if (base::lowerAscii(ending) != ".pdf") name += ".pdf";
  return name;
}

cli::Outcome reportOutcome(const base::Result<>& outcome) {
  if (!outcome) {
    console::printStatus("Task failed: %v", console::Color::Red, {outcome.error().message()});
    return cli::Outcome::Failed;
  }
  console::printStatus("✨ Processing complete!", console::Color::Green);
  return cli::Outcome::Succeeded;
}

}  // namespace kest::cmd
