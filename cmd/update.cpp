#include "cmd/update.hpp"

#include "console/status.hpp"
#include "console/terminal.hpp"

// Fixed wording (README.md, Layout): the guidance lines.

namespace kest::cmd {

namespace {

// A line between the status lines, written as they are: what cannot be shown is not the
// command's failure.
void plainLine(std::string_view text) { (void)console::write(console::Stream::Out, std::string(text) + "\n"); }

base::Result<cli::Outcome> printGuidance(cli::Command&, const std::vector<std::string>&) {
  using console::Color;
  console::printStatus("🚀 Updating Kestor CLI to the latest version...\n", Color::Cyan);
  plainLine("Depending on how you installed Kestor, run one of the following commands:");
  console::printStatus("▶ If installed via CMake:", Color::Green);
  plainLine(
      "  git pull && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build && "
      "cmake --install build");
  plainLine("");
  console::printStatus("▶ If installed via Winget:", Color::Green);
  plainLine("  winget upgrade kest");
  plainLine("");
  console::printStatus("▶ If installed via Chocolatey:", Color::Green);
  plainLine("  choco upgrade kest");
  plainLine("");
  console::printStatus("💡 Note: You can always verify your version by running: kest --version", Color::Yellow);
  return cli::Outcome::Succeeded;
}

}  // namespace

void registerUpdate(cli::Command& root) {
  root.addChild(std::make_unique<cli::Command>(cli::CommandDefinition{
      .use = "update",
      .aliases = {"u"},
      .shortText = "Instructions to update Kestor to the latest version",
      .handler = printGuidance,
  }));
}

}  // namespace kest::cmd
