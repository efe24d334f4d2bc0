#include "processor/pdf.hpp"

#include <chrono>
#include <thread>

#include "console/progress.hpp"
#include "console/terminal.hpp"

namespace kest::processor {

// Interim definitions so the tool links while the PDF engine is being built.
pdf::Result<> MergePDF(const std::vector<std::string>&, const std::string&, const std::string&) {
  return std::unexpected(pdf::Error("merge is not available in this build yet"));
}

pdf::Result<> SplitPDF(const std::string&, const std::string&, std::int64_t) {
  return std::unexpected(pdf::Error("split is not available in this build yet"));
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
