#include "processor/pdf.hpp"

#include <chrono>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "console/progress.hpp"
#include "console/terminal.hpp"
#include "pdf/engine/merge.hpp"
#include "pdf/engine/split.hpp"

// Fixed wording (README.md, Layout): the lead-ins of the errors and the spinner's descriptions.

namespace kest::processor {

namespace {

// The common course of merge and split: create the output directory, then run the engine on
// this thread while the spinner turns on another. The spinner thread is joined before
// returning, so its last line comes before the caller's completion line. The engine returns
// its failures, memory running out among them, so nothing is thrown while the spinner turns.
base::Result<> runWithSpinner(const std::string& outputDir, const std::string& description, std::string_view leadIn,
                              const std::function<base::Result<>()>& engine) {
  if (auto created = base::createDirectories(outputDir); !created)
    return std::unexpected(base::Error::wrap("failed to create output directory: ", created.error()));
  console::StopSignal stop;
  std::thread spinner;
  try {
    spinner = std::thread([&stop, &description] { showSpinner(description, stop); });
  } catch (const std::system_error& e) {
    return std::unexpected(base::Error::wrap(leadIn, base::Error(std::string("cannot start a thread: ") + e.what())));
  }
  base::Result<> result = engine();
  stop.send(true);
  spinner.join();
  if (!result) return std::unexpected(base::Error::wrap(leadIn, result.error()));
  return {};
}

}  // namespace

// An output path naming one of the inputs is refused before anything is created. Memory
// running out outside the engine (a path, the spinner's thread, a lead-in) is a failure
// like any other, as for img2pdf: "out of memory".
base::Result<> MergePDF(const std::vector<std::string>& inputs, const std::string& outputDir,
                        const std::string& fileName) {
  return base::catchFailures([&]() -> base::Result<> {
    const std::string outputPath = base::joinPath(outputDir, fileName);
    if (auto distinct = pdf::engine::checkOutputIsNoInput(inputs, outputPath); !distinct)
      return std::unexpected(base::Error::wrap("failed to merge pdfs: ", distinct.error()));
    return runWithSpinner(outputDir, "Merging PDFs...", "failed to merge pdfs: ", [&] {
      // The process ends after the one merge of a command line.
      return pdf::engine::mergeToFile(inputs, outputPath, pdf::engine::DocumentsRead::LeftToProcessEnd);
    });
  });
}

base::Result<> SplitPDF(const std::string& input, const std::string& outputDir, std::int64_t span) {
  return base::catchFailures([&] {
    return runWithSpinner(outputDir, "Splitting PDF...", "failed to split pdf: ", [&] {
      // The process ends after the one split of a command line.
      return pdf::engine::splitToFiles(input, outputDir, span, pdf::engine::DocumentsRead::LeftToProcessEnd);
    });
  });
}

// The first check comes at once; each later one waits up to one frame, and a value sent
// meanwhile ends that wait at once, so the engine's thread is never kept waiting.
// Drawing may fail when memory runs out (the engine's thread may have taken it all): the
// stop value is taken all the same, so that the engine's thread never waits for ever.
void showSpinner(const std::string& description, console::StopSignal& stop) {
  bool taken = false;
  try {
    const console::ProgressSettings settings = console::spinnerSettings("[cyan]" + description + "[reset]");
    const std::chrono::milliseconds frame = settings.frameInterval;
    console::ProgressRenderer spinner(console::kUncounted, settings);
    for (std::chrono::milliseconds wait{0}; !(taken = stop.takeWithin(wait).has_value()); wait = frame) {
      spinner.advance(1);
    }
    spinner.finish();
    console::write(console::Stream::Out, "\n");
  } catch (...) {
    while (!taken) taken = stop.takeWithin(std::chrono::milliseconds(100)).has_value();
  }
}

}  // namespace kest::processor
