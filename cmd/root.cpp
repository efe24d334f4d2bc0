#include "cmd/root.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli/command.hpp"
#include "cli/output.hpp"
#include "cli/run.hpp"
#include "cmd/img2pdf.hpp"
#include "cmd/merge.hpp"
#include "cmd/split.hpp"
#include "cmd/update.hpp"
#include "console/status.hpp"
#include "console/terminal.hpp"

// Fixed wording (README.md, Layout): the root's texts and the desktop notice.

namespace kest::cmd {

std::string version;

namespace {

cli::Sink terminalSink(console::Stream stream, const char* name) {
  return [stream, name](std::string_view bytes) -> base::Result<> {
    errno = 0;
    if (console::write(stream, bytes)) return {};
    return base::fail(std::string("write ") + name + ": " + std::strerror(errno != 0 ? errno : EIO));
  };
}

std::unique_ptr<cli::Command> makeRoot() {
  auto root = std::make_unique<cli::Command>(cli::CommandDefinition{
      .use = "kest",
      .shortText = "Kestor: A powerful CLI tool for PDF and Image manipulations",
      .longText = "Kestor (kest) provides lightning-fast operations to split, merge, and convert PDFs and Images.",
  });
  registerImg2pdf(*root);
  registerMerge(*root);
  registerSplit(*root);
  registerUpdate(*root);
  return root;
}

}  // namespace

int Execute(std::vector<std::string> arguments) {
  if (console::startedFromDesktop()) {
    // Shown in a console that closes in 5 seconds: nothing else could be done with a failure.
    (void)console::write(console::Stream::Err,
                         "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return kExitFailure;
  }
  console::decideColour();
  cli::setSinks(terminalSink(console::Stream::Out, "/dev/stdout"), terminalSink(console::Stream::Err, "/dev/stderr"));

  std::unique_ptr<cli::Command> root = makeRoot();
  root->setVersion(version);
  const base::Result<cli::Outcome> outcome = cli::execute(*root, std::move(arguments));
  if (!outcome) {
    // The error was said on standard error already; this is its repetition.
    (void)cli::writeOutput(outcome.error().message() + "\n");
    return kExitFailure;
  }
  return *outcome == cli::Outcome::Succeeded ? kExitSuccess : kExitFailure;
}

}  // namespace kest::cmd
