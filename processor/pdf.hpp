#pragma once
// The PDF operations behind `kest merge` and `kest split`, and the busy spinner
// that turns while the PDF engine works.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "console/stop_signal.hpp"

namespace kest::processor {

// Joins `inputs`, in order, into `fileName` inside `outputDir` (created if missing).
base::Result<> MergePDF(const std::vector<std::string>& inputs, const std::string& outputDir,
                        const std::string& fileName);

// Cuts `input` into files of `span` pages inside `outputDir`, or with span 0 into one
// file per top-level bookmark.
base::Result<> SplitPDF(const std::string& input, const std::string& outputDir, std::int64_t span);

// Shows the busy spinner with `description` on standard output until a value is taken
// from `stop`, then draws it a last time, ends its line and returns.
void showSpinner(const std::string& description, console::StopSignal& stop);

}  // namespace kest::processor
