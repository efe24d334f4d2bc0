#pragma once
// The engine's split: one input PDF cut into span files inside an output directory.
//
// The input is read relaxed and optimised once; then each span file is serialised straight
// from the input's objects into a temporary file beside it, which takes the file's name
// once complete (a failure leaves no partial file and keeps an earlier file of that name).
// A span file holds a catalog and one page-tree node (MediaBox A4) over its
// pages; what a page inherited from its page-tree ancestors (Resources, MediaBox, CropBox,
// and Rotate when not a multiple of 360) is written into the page. It holds only its own
// pages: a link to a page of the same file leads to that page in the file (named
// destinations are resolved, since the file has no name tree), a link annotation that leads
// out of the file is removed, and a GoTo action of another annotation that does so is taken
// off it. Form fields with a widget on the file's pages come along, under a copy of the
// input's AcroForm whose Fields (and calculation order) are reduced to them. Resource
// dictionaries are reduced to the entries the file's pages use (page_resources.hpp).
// Written as PDF 1.7 with a new information dictionary, two equal new identifiers, no
// encryption and no outline, names or structure tree. File names and page ranges:
// split_names.hpp.

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "pdf/engine/documents_read.hpp"

namespace kest::pdf::engine {

// Splits `input` into files of `span` pages each (span >= 1) or, with span 0, one file per
// kept top-level bookmark, inside `outputDir` (which must exist). Files are written in
// order; on a failure the ones written before stay. A bookmark whose destination names no
// page of the document fails the split with "kestpdf: page not found" before anything is
// written.
base::Result<> splitToFiles(const std::string& input, const std::string& outputDir, std::int64_t span,
                            DocumentsRead afterwards = DocumentsRead::Freed);

}  // namespace kest::pdf::engine
