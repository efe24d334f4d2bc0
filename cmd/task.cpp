#include "cmd/task.hpp"

#include "console/status.hpp"

namespace kest::cmd {

void refuseFlags(const cli::Command& command, std::string_view message) {
  console::printStatus(message, console::Color::Red);
  command.printUsage();
  cli::exitFailure();
}

std::string withPdfSuffix(std::string name) {
  std::string ending = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  for (char& c : ending) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (ending != ".pdf") name += ".pdf";
  return name;
}

void reportOutcome(const base::Result<>& outcome) {
  if (!outcome) {
    console::printStatus("Task failed: %v", console::Color::Red, {outcome.error().message()});
    cli::exitFailure();
  }
  console::printStatus("✨ Processing complete!", console::Color::Green);
}

}  // namespace kest::cmd
