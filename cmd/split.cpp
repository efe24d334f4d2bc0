#include "cmd/split.hpp"

#include "cmd/task.hpp"
#include "console/status.hpp"
#include "processor/pdf.hpp"

// Fixed wording (README.md, Layout): the command's texts, flag usages and status lines.

namespace kest::cmd {

namespace {

// The command's flags, as their declaration handed them out.
struct Flags {
  cli::TextFlag input;
  cli::TextFlag outdir;
  cli::IntegerFlag span;
};

base::Result<cli::Outcome> splitFile(const cli::Command& command, const Flags& flags) {
  const std::string& input = flags.input.value();
  const std::string& outputDir = flags.outdir.value();
  const std::int64_t span = flags.span.value();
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
  }));
  cli::FlagSet& set = command.flags();
  const Flags flags{
      .input = set.addText("input", "i", "", "Input PDF file to split (required)"),
      .outdir = set.addText("outdir", "o", "", "Directory to save the split PDFs (required)"),
      .span = set.addInteger("span", "s", 1, "Number of pages per split file"),
  };
  command.setHandler([flags](cli::Command& self, const std::vector<std::string>&) { return splitFile(self, flags); });
}

}  // namespace kest::cmd
