#include "pdf/image/embed.hpp"

#include <string_view>

#include "pdf/image/gif.hpp"
#include "pdf/image/jpeg.hpp"
#include "pdf/image/png.hpp"

namespace kest::pdf::image {

namespace {

bool startsWith(std::string_view file, std::string_view prefix) { return file.substr(0, prefix.size()) == prefix; }

std::uint32_t u16(std::string_view s, std::size_t i, bool bigEndian) {
  const auto b0 = static_cast<std::uint8_t>(s[i]), b1 = static_cast<std::uint8_t>(s[i + 1]);
  return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
}
std::uint32_t u32(std::string_view s, std::size_t i, bool bigEndian) {
  return bigEndian ? (u16(s, i, true) << 16 | u16(s, i + 2, true)) : (u16(s, i + 2, false) << 16 | u16(s, i, false));
}

std::unexpected<base::Error> unexpectedEof() { return std::unexpected(base::Error("unexpected EOF")); }
std::unexpected<base::Error> notSupported(std::string_view format) {
  return std::unexpected(base::Error("Image format " + std::string(format) + " is not supported"));
}

// TIFF: the 8-byte header and the first image file directory it points at.
base::Result<EmbeddedImage> refuseTiff(std::string_view file) {
  const bool bigEndian = file[0] == 'M';
  if (file.size() < 8) return unexpectedEof();
  const std::uint64_t directory = u32(file, 4, bigEndian);
  if (directory < 8) return std::unexpected(base::Error("tiff: invalid format: bad directory offset"));
  if (file.size() < directory + 2) return unexpectedEof();
  const std::uint64_t entries = u16(file, static_cast<std::size_t>(directory), bigEndian);
  if (file.size() < directory + 2 + 12 * entries) return unexpectedEof();
  return notSupported("tiff");
}

// WebP: the RIFF header, the first chunk's header and the start of its bitstream
// header (lossy frame tag and start code, lossless signature, or extended flags).
base::Result<EmbeddedImage> refuseWebp(std::string_view file) {
  if (file.size() < 20) return unexpectedEof();
  std::size_t needed = 0;
  switch (file[15]) {
    case ' ':
      needed = 30;
      break;
    case 'L':
      needed = 25;
      break;
    case 'X':
      needed = 30;
      break;
    default:
      return std::unexpected(base::Error("webp: invalid format"));
  }
  if (file.size() < needed) return unexpectedEof();
  if (file[15] == ' ' && file.substr(23, 3) != "\x9d\x01\x2a") return std::unexpected(base::Error("webp: invalid format"));
  if (file[15] == 'L' && file[20] != '\x2f') return std::unexpected(base::Error("webp: invalid format"));
  return notSupported("webp");
}

}  // namespace

base::Result<EmbeddedImage> embedImage(std::string file) {
  const std::string_view bytes = file;
  if (startsWith(bytes, "\xFF\xD8")) return embedJpeg(std::move(file));
  if (startsWith(bytes, kPngSignature)) return embedPng(bytes);
  if (bytes.size() >= 6 && startsWith(bytes, "GIF8") && bytes[5] == 'a') return embedGif(bytes);
  if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4)))
    return refuseTiff(bytes);
  if (bytes.size() >= 15 && startsWith(bytes, "RIFF") && bytes.substr(8, 7) == "WEBPVP8") return refuseWebp(bytes);
  return std::unexpected(base::Error("image: unknown format"));
}

}  // namespace kest::pdf::image
