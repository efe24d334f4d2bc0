#pragma once
// The PDF writer for images: one page per image, every image stretched over a whole
// page of the document's default size. The object layout is fixed first, from what
// each image brings (a soft mask, a palette); the file is then written once, front to
// back, image streams coming from their sources as each page is written. The file's
// form is fixed: object numbering, dictionaries, a classic cross-reference table, LF
// line ends.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "pdf/image/embedded_image.hpp"
#include "pdf/image/stream.hpp"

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
  // Writes the header, the catalog, the page tree and the shared resources for one page
  // per layout, in order, into `sink`.
  static base::Result<ImageDocument> begin(PageSize pageSize, const std::vector<ImageLayout>& pages,
                                           base::ByteSink& sink);

  // Writes the next page with its image; the image must bring the layout planned for
  // this page. Errors are the sink's or those of reading the image's sources; a document
  // that would grow past what its cross-reference table can address gives "the PDF
  // would be larger than 9999999999 bytes".
  base::Result<> addPage(const EmbeddedImage& image);

  // Writes the cross-reference table and the trailer, once every page is in.
  base::Result<> finish();

 private:
  // A page's object numbers: page, image, content, then soft mask and palette where its
  // layout has them (0 otherwise).
  struct PageObjects {
    ImageLayout layout;
    int page, image, content, softMask, palette;
  };

  ImageDocument(PageSize pageSize, std::vector<PageObjects> pages, base::ByteSink& sink)
      : pageSize_(pageSize), pages_(std::move(pages)), sink_(&sink) {}

  base::Result<> startObject();
  base::Result<> writeObject(int number, std::string_view body);
  base::Result<> writeStream(int number, const std::string& dictionary, std::uint64_t length, const StreamData* data,
                             std::string_view bytes);

  PageSize pageSize_;
  std::vector<PageObjects> pages_;
  base::ByteSink* sink_;
  std::size_t nextPage_ = 0;
  std::vector<std::uint64_t> offsets_;  // of objects 1, 2, ...
};

}  // namespace kest::pdf::image
