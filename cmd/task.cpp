#include "cmd/task.hpp"

#include "console/status.hpp"

namespace kest::cmd {

cli::Outcome refuseFlags(const cli::Command& command, std::string_view message) {
  console::printStatus(message, console::Color::Red);
  command.printUsage();
  return cli::Outcome::Failed;
}

std::string withPdfSuffix(std::string name) {
  std::string ending = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  for (char& c : ending) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (ending != ".pdf") name += ".pdf";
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
