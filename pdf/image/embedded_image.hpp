#pragma once
// An image made ready for a PDF page: the image XObject's properties and the sources of
// its streams, as the image readers make it and the PDF writer (document.hpp) writes it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/image/stream.hpp"

namespace kest::pdf::image {

// The largest PDF of the writer's form: the offsets of its cross-reference table have ten
// digits.
inline constexpr std::uint64_t kMaxPdfSize = 9'999'999'999;

enum class ImageColorSpace { Gray, RGB, CMYK, Indexed };

// What an image brings to the document's layout besides its page, image and content.
struct ImageLayout {
  bool softMask = false;
  bool palette = false;
  bool operator==(const ImageLayout&) const = default;
};

struct EmbeddedImage {
  std::uint32_t width = 0;  // pixels
  std::uint32_t height = 0;  // pixels
  ImageColorSpace colorSpace = ImageColorSpace::Gray;
  int bitsPerComponent = 8;
  // /DCTDecode (the JPEG file as it is), or else /FlateDecode with PNG predictors:
  // /DecodeParms << /Predictor 15 /Colors `colors` /BitsPerComponent /Columns width >>.
  bool dct = false;
  int colors = 1;
  bool invertedDecode = false;  // /Decode [1 0 ...], one pair per CMYK component
  std::vector<int> colorKeyMask;  // /Mask [...] when not empty
  std::unique_ptr<StreamData> data;  // the image stream
  // Alpha rows as a flate stream with the same predictor layout, one component of
  // 8 bits: becomes a /DeviceGray image that this one names as /SMask.
  std::unique_ptr<StreamData> softMask;
  std::string palette;  // Indexed: the raw RGB palette bytes, 3 per entry

  ImageLayout layout() const { return {softMask != nullptr, colorSpace == ImageColorSpace::Indexed}; }
};

}  // namespace kest::pdf::image
