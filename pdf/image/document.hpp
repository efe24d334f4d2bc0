#pragma once
// The PDF writer for images: a document built in memory, one page per image, every
// image stretched over a whole page of the document's default size, written out
// in one piece. The file's form is fixed: object numbering, dictionaries, a
// classic cross-reference table, LF line ends.

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "pdf/image/embed.hpp"

namespace kest::pdf::image {

// A page size in points (1/72 inch), portrait.
struct PageSize {
  int width;
  int height;
};

inline constexpr PageSize kPageA3{842, 1190};
inline constexpr PageSize kPageA4{595, 842};
inline constexpr PageSize kPageA5{420, 595};

class ImageDocument {
 public:
  explicit ImageDocument(PageSize pageSize);

  // Reads the image file at `path` and adds a page showing it. Errors are the file
  // system's ("open PATH: ...") or the image readers' reasons.
  base::Result<> addImageFile(const std::string& path);

  // Adds a page showing `image`. Its objects are formed at once and kept as bytes.
  void addImage(EmbeddedImage image);

  std::size_t pageCount() const { return pageObjects_.size(); }

  // The whole file. The document's bytes move into it, so call it once, last.
  std::string finish();

  // finish(), written to `path` (mode 0644) so that it replaces any file of that name at once.
  base::Result<> writeFile(const std::string& path);

 private:
  PageSize pageSize_;
  int nextObject_ = 4;  // 1 catalog, 2 page tree, 3 shared resources
  std::vector<int> pageObjects_;
  std::vector<int> imageObjects_;
  // Objects 4 and up, serialised in number order as pages are added; the first three
  // objects and the header go in front of them at the end, in the same buffer, so the
  // file never exists twice in memory.
  std::string body_;
  std::vector<std::size_t> offsets_;  // of objects 4 and up within body_
};

}  // namespace kest::pdf::image
