#include "processor/pdf.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "console/progress.hpp"
#include "console/terminal.hpp"
#include "pdf/engine_merge.hpp"
#include "pdf/engine_split.hpp"
#include "pdf/paths.hpp"

namespace kest::processor {

// An output path naming one of the inputs is refused before anything is created. The
// engine runs on this thread while the spinner turns on another, which is joined before
// returning, so the spinner's last line comes before the caller's completion line.
pdf::Result<> MergePDF(const std::vector<std::string>& inputs, const std::string& outputDir,
                       const std::string& fileName) {
  const std::string outputPath = pdf::joinPath(outputDir, fileName);
  if (auto distinct = pdf::checkOutputIsNoInput(inputs, outputPath); !distinct)
    return std::unexpected(pdf::Error::wrap("failed to merge pdfs: ", distinct.error()));
  std::error_code code;
  std::filesystem::create_directories(pdf::toFsPath(outputDir), code);
  if (code) {
    return std::unexpected(
        pdf::Error::wrap("failed to create output directory: ", pdf::Error("mkdir " + outputDir + ": " + code.message())));
  }
  console::StopSignal stop;
  std::thread spinner([&stop] { showSpinner("Merging PDFs...", stop); });
  pdf::Result<> merged = pdf::mergeToFile(inputs, outputPath);
  stop.send(true);
  spinner.join();
  if (!merged) return std::unexpected(pdf::Error::wrap("failed to merge pdfs: ", merged.error()));
  return {};
}

// The engine runs on this thread while the spinner turns on another; the spinner thread is
// joined before returning, so its last line comes before the caller's completion line.
pdf::Result<> SplitPDF(const std::string& input, const std::string& outputDir, std::int64_t span) {
  std::error_code code;
  std::filesystem::create_directories(pdf::toFsPath(outputDir), code);
  if (code) {
    return std::unexpected(
        pdf::Error::wrap("failed to create output directory: ", pdf::Error("mkdir " + outputDir + ": " + code.message())));
  }
  console::StopSignal stop;
  std::thread spinner([&stop] { showSpinner("Splitting PDF...", stop); });
  pdf::Result<> split = pdf::splitToFiles(input, outputDir, span);
  stop.send(true);
  spinner.join();
  if (!split) return std::unexpected(pdf::Error::wrap("failed to split pdf: ", split.error()));
  return {};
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
