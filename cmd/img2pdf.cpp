#include "cmd/img2pdf.hpp"

#include "cmd/task.hpp"
#include "console/status.hpp"
#include "processor/image.hpp"

// Fixed wording: the command's texts, flag usages and status lines are output that users
// and scripts read; every quoted text here stays byte for byte as it is.

namespace kest::cmd {

namespace {

base::Result<cli::Outcome> convertImages(cli::Command& command, const std::vector<std::string>&) {
  const cli::FlagSet& flags = command.flags();
  const std::string inputDir = flags.text("indir").value_or("");
  const std::string outputDir = flags.text("outdir").value_or("");
  const std::string output = flags.text("output").value_or("");
  const std::string pageSize = flags.text("pagesize").value_or("");
  if (inputDir.empty() || outputDir.empty() || output.empty()) {
    return refuseFlags(command, "Error: --indir, --outdir, and --output are required.");
  }
  const std::string fileName = withPdfSuffix(output);
  console::printStatus("🚀 Converting images in %s to %s...", console::Color::Cyan, {inputDir, fileName});
  return reportOutcome(processor::ImageToPDF(inputDir, outputDir, fileName, pageSize));
}

}  // namespace

void registerImg2pdf(cli::Command& root) {
  cli::Command& command = root.addChild(std::make_unique<cli::Command>(cli::CommandDefinition{
      .use = "img2pdf",
      .aliases = {"i"},
      .shortText = "Convert a directory of images to a single PDF",
      .example = "  kest img2pdf --indir images/ --outdir output/ --output combined.pdf --pagesize A4\n"
                 "  kest i -d images/ -o output/ -f combined.pdf",
      .handler = convertImages,
  }));
  cli::FlagSet& flags = command.flags();
  flags.addText("indir", "d", "", "Directory containing images to convert (required)");
  flags.addText("outdir", "o", "", "Directory to save the generated PDF (required)");
  flags.addText("output", "f", "", "Output filename for the PDF (required)");
  flags.addText("pagesize", "p", "A4", "Page size for the PDF (A3, A4, A5)");
}

}  // namespace kest::cmd
