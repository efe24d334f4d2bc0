#pragma once
// The images-to-PDF operation behind `kest img2pdf`.

#include <string>

#include "base/error.hpp"

namespace kest::processor {

// Turns the PNG and JPEG files of `inputDir` into one PDF `fileName` inside `outputDir`,
// one image per page stretched over a page of size `pageSize` (A3, A5, else A4).
// Prints only the progress bar and, on success, one empty line.
base::Result<> ImageToPDF(const std::string& inputDir, const std::string& outputDir, const std::string& fileName,
                          const std::string& pageSize);

}  // namespace kest::processor
