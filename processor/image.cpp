#include "processor/image.hpp"

namespace kest::processor {

// Interim definition so the tool links while the image writer is being built.
pdf::Result<> ImageToPDF(const std::string&, const std::string&, const std::string&, const std::string&) {
  return std::unexpected(pdf::Error("img2pdf is not available in this build yet"));
}

}  // namespace kest::processor
