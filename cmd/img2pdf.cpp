/*
 * Registers the command that turns a directory of images into one PDF. Registration only builds
 * the command, declares its flags and installs a handler that keeps copies of the flag objects.
 * When the handler runs, it reads the values through them, refuses the call if a required one is
 * empty, completes the output name, prints a start line and hands the operation's result to
 * reportOutcome, whose Outcome it returns.
 */
#include "cmd/img2pdf.hpp"

#include "cmd/task.hpp"
#include "console/status.hpp"
#include "processor/image.hpp"

// Fixed wording (README.md, Layout): the command's texts, flag usages and status lines.

namespace kest::cmd {

namespace {

// The command's flags, as their declaration handed them out.
struct Flags {
  cli::TextFlag indir;
  cli::TextFlag outdir;
  cli::TextFlag output;
  cli::TextFlag pagesize;
};

base::Result<cli::Outcome> convertImages(const cli::Command& command, const Flags& flags) {
  const std::string& inputDir = flags.indir.value();
  const std::string& outputDir = flags.outdir.value();
  const std::string& output = flags.output.value();
  // These three default to "", so a flag that was not given reads as empty here. The page size is
  // left out of the test because it falls back to A4.
  if (inputDir.empty() || outputDir.empty() || output.empty()) {
    return refuseFlags(command, "Error: --indir, --outdir, and --output are required.");
  }
  const std::string fileName = withPdfSuffix(output);
  console::printStatus("🚀 Converting images in %s to %s...", console::Color::Cyan, {inputDir, fileName});
  return reportOutcome(processor::ImageToPDF(inputDir, outputDir, fileName, flags.pagesize.value()));
}

}  // namespace

void registerImg2pdf(cli::Command& root) {
  cli::Command& command = root.addChild(std::make_unique<cli::Command>(cli::CommandDefinition{
      .use = "img2pdf",
      .aliases = {"i"},
      .shortText = "Convert a directory of images to a single PDF",
      .example = "  kest img2pdf --indir images/ --outdir output/ --output combined.pdf --pagesize A4\n"
                 "  kest i -d images/ -o output/ -f combined.pdf",
  }));
  cli::FlagSet& set = command.flags();
  const Flags flags{
      .indir = set.addText("indir", "d", "", "Directory containing images to convert (required)"),
      .outdir = set.addText("outdir", "o", "", "Directory to save the generated PDF (required)"),
      .output = set.addText("output", "f", "", "Output filename for the PDF (required)"),
      .pagesize = set.addText("pagesize", "p", "A4", "Page size for the PDF (A3, A4, A5)"),
  };
  // The flags are captured by copy because the local `flags` is gone by the time the handler runs.
  command.setHandler(
      [flags](cli::Command& self, const std::vector<std::string>&) { return convertImages(self, flags); });
}

}  // namespace kest::cmd
