#pragma once
// PNG files for the PDF writer: the header reader, the embedding rules (image data
// kept compressed as it is, or, for images with an alpha channel, split into colour
// and alpha and recompressed a few rows at a time), and a small encoder for palette
// images (the GIF reader's output).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "pdf/image/embed.hpp"

namespace kest::pdf::image {

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  std::string_view palette;  // the PLTE data of a palette image
};

// Reads the opening: signature, IHDR (length, checksum, size, depth and colour
// type, methods) and, for a palette image, the chunks up to a valid PLTE, which
// must come before any tRNS or IDAT. Refusals read "png: invalid format: ...",
// "png: unsupported feature: ..." or "unexpected EOF".
base::Result<PngHeader> readPngHeader(std::string_view file);

// The header reader, then: 16-bit and interlaced files refused, the chunks walked
// (IDAT data concatenated, tRNS as a colour-key mask, a zero-length chunk or IEND
// ends the walk, "EOF" when the file ends first), alpha split off as a soft mask.
base::Result<EmbeddedImage> embedPng(std::string_view file);

// A palette image as pixel indices, one byte per pixel, row by row.
struct IndexedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::string palette;  // RGB, 3 bytes per entry, 1 to 256 entries
  std::string alpha;    // tRNS: alpha of the first entries; empty when all are opaque
};

// Encodes it as a non-interlaced palette PNG of bit depth 1, 2, 4 or 8 (the
// smallest that addresses every palette entry), unfiltered rows.
std::string encodeIndexedPng(const IndexedImage& image);

}  // namespace kest::pdf::image
