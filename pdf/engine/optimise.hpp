#pragma once
// Optimisation before a document is written: identical font and image objects are
// shared (each later resource entry is pointed at the first object with the same
// content, so the copies drop out of the written file), every image's /Width on a page
// becomes a direct value, and the catalog's /PieceInfo goes. Resource dictionaries are
// not pruned. A document without pages is left as it is.

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "pdf/engine/links.hpp"

namespace kest::pdf::engine {

struct OptimiseCounts {
  int shared = 0;  // resource entries pointed at an identical earlier object
  int directWidths = 0;  // image widths made direct
};

// Optimises the document whose catalog is `catalog`; its objects may be replaced or new ones
// of `links` (see links.hpp), and its page tree may lead into other documents: an object
// shared across documents is shared through `links`.
base::Result<OptimiseCounts> optimise(QPDFObjectHandle catalog, Links& links);
// The same for a document that refers to no other.
base::Result<OptimiseCounts> optimise(QPDF& document);

}  // namespace kest::pdf::engine
