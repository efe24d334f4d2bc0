#pragma once
// The JPEG header reader: the markers ahead of the compressed data, up to the frame
// header. The image data is never decoded; the whole file becomes the image stream.

#include <cstdint>

#include "base/error.hpp"
#include "pdf/image/source.hpp"

namespace kest::pdf::image {

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;  // 1, 3 or 4
  bool rgbCoded = false;  // three components stored as RGB rather than YCbCr
};

// Accepts baseline, extended sequential and progressive frames of 8-bit precision
// with 1, 3 or 4 components. Refusals read "invalid JPEG format: ...",
// "unsupported JPEG feature: ..." or, for a file that ends too early, "unexpected EOF".
// Reads only the markers, however large the file.
base::Result<JpegHeader> readJpegHeader(const ImageSource& source);

}  // namespace kest::pdf::image
