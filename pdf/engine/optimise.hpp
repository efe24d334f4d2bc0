#pragma once
// Optimisation before a document is written: identical font and image objects are
// shared (each later resource entry is pointed at the first object with the same
// content, so the copies drop out of the written file), every image's /Width on a page
// becomes a direct value, and the catalog's /PieceInfo goes. Resource dictionaries are
// not pruned. A document without pages is left as it is.

#include <qpdf/QPDF.hh>

#include <memory>

#include "base/error.hpp"
#include "pdf/engine/links.hpp"

namespace kest::pdf::engine {

struct OptimiseCounts {
  int shared = 0;  // resource entries pointed at an identical earlier object
  int directWidths = 0;  // image widths made direct
};

// The optimisation of a document whose page tree is put together from trees added one after
// another (a merge): each tree is optimised as it comes, its fonts and images shared with
// those of the trees before, just as one walk over the whole tree would share them.
class PageTreeOptimiser {
 public:
  explicit PageTreeOptimiser(Links& links);
  ~PageTreeOptimiser();
  PageTreeOptimiser(const PageTreeOptimiser&) = delete;
  PageTreeOptimiser& operator=(const PageTreeOptimiser&) = delete;

  // The page tree under `root`, the next part of the document's tree.
  base::Result<> add(QPDFObjectHandle root);
  // Ends the optimisation of the document whose catalog is `catalog`; nothing may be added
  // after it.
  base::Result<OptimiseCounts> finish(QPDFObjectHandle catalog);

 private:
  class Work;
  std::unique_ptr<Work> work_;
};

// Optimises the document whose catalog is `catalog`; its objects may be replaced or new ones
// of `links` (see links.hpp), and its page tree may lead into other documents: an object
// shared across documents is shared through `links`.
base::Result<OptimiseCounts> optimise(QPDFObjectHandle catalog, Links& links);
// The same for a document that refers to no other.
base::Result<OptimiseCounts> optimise(QPDF& document);

}  // namespace kest::pdf::engine
