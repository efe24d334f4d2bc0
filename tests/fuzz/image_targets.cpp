// Fuzz targets of the image side of img2pdf.
#include <string>
#include <string_view>

#include "pdf/image/embed.hpp"
#include "pdf/image/gif.hpp"
#include "pdf/image/jpeg.hpp"
#include "pdf/image/png.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest::fuzz {

namespace {

std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

int jpegHeader(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::readJpegHeader(bytes(data, size));
  return 0;
}

int pngHeader(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::readPngHeader(bytes(data, size));
  return 0;
}

int gifHeader(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::decodeGifFirstFrame(bytes(data, size));
  return 0;
}

int embedImage(const std::uint8_t* data, std::size_t size) {
  (void)pdf::image::embedImage(std::string(bytes(data, size)));
  return 0;
}

}  // namespace kest::fuzz
