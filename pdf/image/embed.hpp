#pragma once
// An image file made ready for a PDF page, in two steps. First its opening is read (the
// plan): which kind it is, and what the page needs for it (a soft mask, a palette
// stream); a file refused on its opening is refused here. Then the image itself
// (embedded_image.hpp), which the PDF writer (document.hpp) writes out.

#include <cstdint>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "pdf/image/embedded_image.hpp"
#include "pdf/image/gif.hpp"
#include "pdf/image/jpeg.hpp"
#include "pdf/image/png.hpp"
#include "pdf/image/source.hpp"

namespace kest::pdf::image {

// The opening of an image file, read: what its header reader found (which also says its
// kind) and the layout it brings.
struct ImagePlan {
  std::variant<JpegHeader, PngHeader, GifHeader> header;
  ImageLayout layout;
};

// Recognises the file by its first bytes (JPEG, PNG, GIF; TIFF and WebP are refused
// after their opening was read) and reads its opening with the reader of its kind.
// Errors carry the reader's reason; "image: unknown format" for anything else. A file
// larger than a PDF can hold is refused here.
base::Result<ImagePlan> planImage(const ImageSource& source);

// The image of a planned file. Streams that must be made now go to spools in
// `scratchDirectory` (large ones; small ones stay in memory). A file whose opening no
// longer gives the plan's layout is refused ("image: file changed while it was read").
base::Result<EmbeddedImage> embedImage(const ImageSource& source, const ImagePlan& plan,
                                       const std::string& scratchDirectory);

}  // namespace kest::pdf::image
