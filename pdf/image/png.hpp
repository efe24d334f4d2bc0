#pragma once
// PNG files for the PDF writer: the header reader, and the embedding rules: image data
// passed on as it is (copied from the file when the writer gets to it), or, for images
// with an alpha channel, inflated, split into colour and alpha and compressed again,
// a piece at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "pdf/image/embedded_image.hpp"
#include "pdf/image/source.hpp"

namespace kest::pdf::image {

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  std::string palette;  // the PLTE data of a palette image
};

// Reads the opening: signature, IHDR (length, checksum, size, depth and colour
// type, methods) and, for a palette image, the chunks up to a valid PLTE, which
// must come before any tRNS or IDAT. Refusals read "png: invalid format: ...",
// "png: unsupported feature: ..." or "unexpected EOF".
base::Result<PngHeader> readPngHeader(const ImageSource& source);

// The embedding rules that the opening alone decides: 16-bit and interlaced files are
// refused ("16-bit depth not supported", "Interlacing not supported").
base::Result<> checkPngEmbeddable(const PngHeader& header);

// The image: the chunks after IHDR walked (IDAT data, tRNS as a colour-key mask, a
// zero-length chunk or IEND ends the walk, "EOF" when the file ends first); alpha split
// off as a soft mask, both parts compressed into spools in `scratchDirectory` (data that
// does not inflate gives zlib's message; data past the last row is not read beyond a
// small allowance). Without alpha the image data stays in the file until it is written.
base::Result<EmbeddedImage> embedPng(const ImageSource& source, const PngHeader& header,
                                     const std::string& scratchDirectory);

}  // namespace kest::pdf::image
