/*
 * Registers the command that joins several PDFs into one. Registration declares the flags and
 * stores a handler with its own copies of them. The handler later reads their values, refuses an
 * incomplete call before any work starts, and otherwise passes the input list, in its own order,
 * to the merge operation and reports the result.
 */
#include "cmd/merge.hpp"

#include "cmd/task.hpp"
#include "console/status.hpp"
#include "processor/pdf.hpp"

// Fixed wording (README.md, Layout): the command's texts, flag usages and status lines.

namespace kest::cmd {

namespace {

// The command's flags, as their declaration handed them out.
struct Flags {
  cli::ListFlag input;
  cli::TextFlag outdir;
  cli::TextFlag output;
};

base::Result<cli::Outcome> mergeFiles(const cli::Command& command, const Flags& flags) {
  const std::vector<std::string>& inputs = flags.input.value();
  const std::string& outputDir = flags.outdir.value();
  const std::string& output = flags.output.value();
  // Counts list entries, not different files. With a single input there is nothing to merge, so 1
  // is refused just as 0 is.
  if (inputs.size() < 2 || outputDir.empty() || output.empty()) {
    return refuseFlags(command, "Error: at least two --input flags, --outdir, and --output are required.");
  }
  const std::string fileName = withPdfSuffix(output);
  console::printStatus("🚀 Merging %d files into %s...", console::Color::Cyan, {inputs.size(), fileName});
  return reportOutcome(processor::MergePDF(inputs, outputDir, fileName));
}

}  // namespace

void registerMerge(cli::Command& root) {
  cli::Command& command = root.addChild(std::make_unique<cli::Command>(cli::CommandDefinition{
      .use = "merge",
      .aliases = {"m"},
      .shortText = "Merge multiple PDFs into a single file",
      .example = "  kest merge --input part1.pdf --input part2.pdf --outdir output/ --output merged.pdf\n"
                 "  kest m -i a.pdf -i b.pdf -d output/ -o merged.pdf",
  }));
  cli::FlagSet& set = command.flags();
  // The short letters differ from those of img2pdf and split: here -d is the directory and -o the
  // file name, while there -o is the directory.
  const Flags flags{
      .input = set.addList("input", "i", {}, "Input PDF files to merge (required, specify multiple times)"),
      .outdir = set.addText("outdir", "d", "", "Directory to save the merged PDF (required)"),
      .output = set.addText("output", "o", "", "Output filename for the merged PDF (required)"),
  };
  command.setHandler([flags](cli::Command& self, const std::vector<std::string>&) { return mergeFiles(self, flags); });
}

}  // namespace kest::cmd
