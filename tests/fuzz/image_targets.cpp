// Fuzz targets of the image side of img2pdf.
#include <string>
#include <string_view>

#include "pdf/image/document.hpp"
#include "pdf/image/embed.hpp"
#include "pdf/image/gif.hpp"
#include "pdf/image/jpeg.hpp"
#include "pdf/image/png.hpp"
#include "pdf/image/source.hpp"
#include "pdf/image/stream.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest::fuzz {

namespace {

pdf::image::ImageSource sourceOf(const std::uint8_t* data, std::size_t size) {
  return pdf::image::ImageSource(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

int jpegHeader(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::readJpegHeader(sourceOf(data, size));
  return 0;
}

int pngHeader(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::readPngHeader(sourceOf(data, size));
  return 0;
}

int gifHeader(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::readGifHeader(sourceOf(data, size));
  return 0;
}

// Plans the file, embeds it and writes its page into a document in memory, so that every
// stream is read to its end (streams of images with alpha stay in memory: no scratch
// directory).
int embedImage(const std::uint8_t* data, std::size_t size) {
  const pdf::image::ImageSource source = sourceOf(data, size);
  auto plan = pdf::image::planImage(source);
  if (!plan) return 0;
  auto image = pdf::image::embedImage(source, *plan, "");
  if (!image) return 0;
  base::StringSink sink;
  auto document = pdf::image::ImageDocument::begin(pdf::image::kPageA4, {plan->layout}, sink);
  if (document && document->addPage(*image)) (void)document->finish();
  return 0;
}

}  // namespace kest::fuzz
