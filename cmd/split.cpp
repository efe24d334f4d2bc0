#include "cmd/split.hpp"

#include "cmd/task.hpp"
#include "console/status.hpp"
#include "processor/pdf.hpp"

// Fixed wording: the command's texts, flag usages and status lines are output that users
// and scripts read; every quoted text here stays byte for byte as it is.

namespace kest::cmd {

namespace {

base::Result<cli::Outcome> splitFile(cli::Command& command, const std::vector<std::string>&) {
  const cli::FlagSet& flags = command.flags();
  const std::string input = flags.text("input").value_or("");
  const std::string outputDir = flags.text("outdir").value_or("");
  const std::int64_t span = flags.integer("span").value_or(1);
  if (input.empty() || outputDir.empty()) return refuseFlags(command, "Error: --input and --outdir are required.");
  // A negative span names no page range; refuse it before anything is created.
  if (span < 0) return refuseFlags(command, "Error: --span must not be negative.");
  console::printStatus("🚀 Splitting %s into span of %d pages...", console::Color::Cyan, {input, span});
  return reportOutcome(processor::SplitPDF(input, outputDir, span));
}

}  // namespace

void registerSplit(cli::Command& root) {
  cli::Command& command = root.addChild(std::make_unique<cli::Command>(cli::CommandDefinition{
      .use = "split",
      .aliases = {"s"},
      .shortText = "Split a PDF into multiple parts",
      .example = "  kest split --input document.pdf --outdir output/ --span 1\n"
                 "  kest s -i doc.pdf -o out/ -s 2",
      .handler = splitFile,
  }));
  cli::FlagSet& flags = command.flags();
  flags.addText("input", "i", "", "Input PDF file to split (required)");
  flags.addText("outdir", "o", "", "Directory to save the split PDFs (required)");
  flags.addInteger("span", "s", 1, "Number of pages per split file");
}

}  // namespace kest::cmd
