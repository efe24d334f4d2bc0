#include "processor/pdf.hpp"

namespace kest::processor {

// Interim definitions so the tool links while the PDF engine is being built.
pdf::Result<> MergePDF(const std::vector<std::string>&, const std::string&, const std::string&) {
  return std::unexpected(pdf::Error("merge is not available in this build yet"));
}

pdf::Result<> SplitPDF(const std::string&, const std::string&, std::int64_t) {
  return std::unexpected(pdf::Error("split is not available in this build yet"));
}

void showSpinner(const std::string&, console::StopSignal& stop) {
  while (!stop.tryTake()) {
  }
}

}  // namespace kest::processor
