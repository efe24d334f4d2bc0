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
// kind), the layout it brings, and the file as it was measured then.
struct ImagePlan {
  std::variant<JpegHeader, PngHeader, GifHeader> header;
  ImageLayout layout;
  base::FileStamp stamp;
};

// Recognises the file by its first bytes (JPEG, PNG, GIF; TIFF and WebP are refused
// after their opening was read) and reads its opening with the reader of its kind.
// Errors carry the reader's reason; "image: unknown format" for anything else. A file
// larger than a PDF can hold is refused here, and so is one that changed while its
// opening was read ("image: file changed while it was read").
base::Result<ImagePlan> planImage(const ImageSource& source);

// The image of a planned file. Streams that must be made now go to spools in
// `scratchDirectory` (large ones; small ones stay in memory). A file that is no longer the
// one planned (another file, size or modification time), changes while it is read here,
// or whose opening no longer gives the plan's layout is refused ("image: file changed
// while it was read"); streams left in the file check it again once they are copied.
base::Result<EmbeddedImage> embedImage(const ImageSource& source, const ImagePlan& plan,
                                       const std::string& scratchDirectory);

}  // namespace kest::pdf::image
