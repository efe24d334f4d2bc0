#pragma once
// GIF files for the PDF writer: the first frame is decoded (through giflib) at its own
// size, row by row, and stored as a palette image: rows packed at the smallest depth that
// addresses every palette entry, compressed at zlib's level 6 (what the same image as a
// palette PNG would carry). The transparent colour of its graphic control block becomes
// a colour-key mask.

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "pdf/image/embedded_image.hpp"
#include "pdf/image/source.hpp"

namespace kest::pdf::image {

// What the opening of a GIF file says about its first frame.
struct GifHeader {
  std::uint32_t width = 0;  // the frame's, not the screen's
  std::uint32_t height = 0;
  bool interlaced = false;
  std::string palette;  // RGB, 3 bytes per entry, 1 to 256 entries (local, else global)
  int transparent = -1;  // palette index, or -1
};

// Reads the file up to the first frame's pixel data: screen descriptor, colour tables,
// extensions, frame descriptor. Errors begin with "gif: "; a file that ends inside this
// opening gives "gif: unexpected EOF".
base::Result<GifHeader> readGifHeader(const ImageSource& source);

// The first frame, decoded and compressed into a spool in `scratchDirectory`. Memory
// stays a few rows whatever the frame's size; an interlaced frame's rows wait in a spool
// until all are there.
base::Result<EmbeddedImage> embedGif(const ImageSource& source, const GifHeader& header,
                                     const std::string& scratchDirectory);

}  // namespace kest::pdf::image
