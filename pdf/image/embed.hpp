#pragma once
// An image file made ready for a PDF page: the image XObject's properties and
// stream bytes, recognised by the file's first bytes and read by the reader of
// its format. The PDF writer (document.hpp) turns this into objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace kest::pdf::image {

enum class ImageColorSpace { Gray, RGB, CMYK, Indexed };

struct EmbeddedImage {
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  ImageColorSpace colorSpace = ImageColorSpace::Gray;
  int bitsPerComponent = 8;
  // /DCTDecode (the JPEG file as it is), or else /FlateDecode with PNG predictors:
  // /DecodeParms << /Predictor 15 /Colors `colors` /BitsPerComponent /Columns width >>.
  bool dct = false;
  int colors = 1;
  bool invertedDecode = false;    // /Decode [1 0 ...], one pair per CMYK component
  std::vector<int> colorKeyMask;  // /Mask [...] when not empty
  std::string data;               // the image stream
  // Alpha rows as a flate stream with the same predictor layout, one component of
  // 8 bits: becomes a /DeviceGray image that this one names as /SMask.
  std::optional<std::string> softMask;
  std::string palette;  // Indexed: the raw RGB palette bytes, 3 per entry
};

// Recognises the file by its first bytes (JPEG, PNG, GIF; TIFF and WebP are
// refused after their opening was read) and makes it ready for embedding.
// Errors carry the reader's reason; "image: unknown format" for anything else.
base::Result<EmbeddedImage> embedImage(std::string file);

}  // namespace kest::pdf::image
