#include "processor/pdf.hpp"

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "console/progress.hpp"
#include "console/terminal.hpp"
#include "pdf/engine_merge.hpp"
#include "pdf/engine_split.hpp"
#include "pdf/file_output.hpp"
#include "pdf/paths.hpp"

namespace kest::processor {

namespace {

// The common course of merge and split: create the output directory, then run the engine on
// this thread while the spinner turns on another. The spinner thread is joined before
// returning, so its last line comes before the caller's completion line.
pdf::Result<> runWithSpinner(const std::string& outputDir, const std::string& description, std::string_view leadIn,
                             const std::function<pdf::Result<>()>& engine) {
  if (auto created = pdf::createDirectories(outputDir); !created)
    return std::unexpected(pdf::Error::wrap("failed to create output directory: ", created.error()));
  console::StopSignal stop;
  std::thread spinner([&stop, &description] { showSpinner(description, stop); });
  pdf::Result<> result = engine();
  stop.send(true);
  spinner.join();
  if (!result) return std::unexpected(pdf::Error::wrap(leadIn, result.error()));
  return {};
}

}  // namespace

// An output path naming one of the inputs is refused before anything is created.
pdf::Result<> MergePDF(const std::vector<std::string>& inputs, const std::string& outputDir,
                       const std::string& fileName) {
  const std::string outputPath = pdf::joinPath(outputDir, fileName);
  if (auto distinct = pdf::checkOutputIsNoInput(inputs, outputPath); !distinct)
    return std::unexpected(pdf::Error::wrap("failed to merge pdfs: ", distinct.error()));
  return runWithSpinner(outputDir, "Merging PDFs...", "failed to merge pdfs: ",
                        [&] { return pdf::mergeToFile(inputs, outputPath); });
}

pdf::Result<> SplitPDF(const std::string& input, const std::string& outputDir, std::int64_t span) {
  return runWithSpinner(outputDir, "Splitting PDF...", "failed to split pdf: ",
                        [&] { return pdf::splitToFiles(input, outputDir, span); });
}

// Checks the stop signal between redraws without ever waiting on it, so the
// sender is released within one sleep.
void showSpinner(const std::string& description, console::StopSignal& stop) {
  console::ProgressRenderer spinner(console::kUncounted, console::spinnerSettings("[cyan]" + description + "[reset]"));
  while (!stop.tryTake()) {
    spinner.advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  spinner.finish();
  console::write(console::Stream::Out, "\n");
}

}  // namespace kest::processor
