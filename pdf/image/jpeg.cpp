#include "pdf/image/jpeg.hpp"

namespace kest::pdf::image {

namespace {

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
unsigned be16(std::string_view s, std::size_t i) { return (byteAt(s, i) << 8) | byteAt(s, i + 1); }

std::unexpected<base::Error> invalid(const std::string& reason) {
  return std::unexpected(base::Error("invalid JPEG format: " + reason));
}
std::unexpected<base::Error> unsupported(const std::string& reason) {
  return std::unexpected(base::Error("unsupported JPEG feature: " + reason));
}
std::unexpected<base::Error> unexpectedEof() { return std::unexpected(base::Error("unexpected EOF")); }

// The frame header (SOF0, SOF1, SOF2) after its length field.
base::Result<JpegHeader> readFrame(std::string_view frame, bool jfif, int adobeTransform) {
  if (frame.size() < 6) return invalid("short frame header");
  if (byteAt(frame, 0) != 8) return unsupported(std::to_string(byteAt(frame, 0)) + "-bit sample precision");
  JpegHeader header;
  header.height = be16(frame, 1);
  header.width = be16(frame, 3);
  header.components = byteAt(frame, 5);
  if (header.components != 1 && header.components != 3 && header.components != 4)
    return unsupported("number of components (" + std::to_string(header.components) + ")");
  if (frame.size() < 6 + 3 * static_cast<std::size_t>(header.components)) return invalid("short frame header");
  if (header.width == 0) return invalid("zero image width");
  if (header.height == 0) return unsupported("image height given by a DNL marker");
  if (header.components == 3 && !jfif) {
    bool rgbIds = frame.substr(6, 1) == "R" && frame.substr(9, 1) == "G" && frame.substr(12, 1) == "B";
    header.rgbCoded = adobeTransform == 0 || rgbIds;
  }
  return header;
}

}  // namespace

base::Result<JpegHeader> readJpegHeader(std::string_view file) {
  if (file.size() < 2 || byteAt(file, 0) != 0xFF || byteAt(file, 1) != 0xD8) return invalid("missing SOI marker");
  bool jfif = false;
  int adobeTransform = -1;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= file.size()) return unexpectedEof();
    if (byteAt(file, pos) != 0xFF) return invalid("missing 0xff marker start");
    while (pos < file.size() && byteAt(file, pos) == 0xFF) ++pos;  // fill bytes
    if (pos >= file.size()) return unexpectedEof();
    const std::uint8_t marker = byteAt(file, pos++);
    if (marker == 0xD9 || marker == 0xDA) return invalid("missing SOF marker");  // EOI or scan data first
    if (marker == 0x00) return invalid("unexpected 0x00 after 0xff");
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a segment

    if (file.size() - pos < 2) return unexpectedEof();
    const std::size_t length = be16(file, pos);
    if (length < 2) return invalid("short segment length");
    if (file.size() - pos < length) return unexpectedEof();
    const std::string_view segment = file.substr(pos + 2, length - 2);
    pos += length;

    switch (marker) {
      case 0xC0:  // baseline
      case 0xC1:  // extended sequential
      case 0xC2:  // progressive
        return readFrame(segment, jfif, adobeTransform);
      case 0xC3:
        return unsupported("lossless coding");
      case 0xC5:
      case 0xC6:
      case 0xC7:
        return unsupported("hierarchical coding");
      case 0xC9:
      case 0xCA:
      case 0xCB:
      case 0xCD:
      case 0xCE:
      case 0xCF:
        return unsupported("arithmetic coding");
      case 0xE0:  // APP0
        if (segment.substr(0, 5) == std::string_view("JFIF\0", 5)) jfif = true;
        break;
      case 0xEE:  // APP14: "Adobe", version, two flag words, colour transform
        if (segment.size() >= 12 && segment.substr(0, 5) == "Adobe") adobeTransform = byteAt(segment, 11);
        break;
      default:
        break;
    }
  }
}

base::Result<EmbeddedImage> embedJpeg(std::string file) {
  auto header = readJpegHeader(file);
  if (!header) return std::unexpected(header.error());
  EmbeddedImage image;
  image.width = header->width;
  image.height = header->height;
  image.dct = true;
  image.bitsPerComponent = 8;
  switch (header->components) {
    case 1:
      image.colorSpace = ImageColorSpace::Gray;
      break;
    case 3:
      if (header->rgbCoded) return std::unexpected(base::Error("color model not support"));
      image.colorSpace = ImageColorSpace::RGB;
      break;
    default:
      image.colorSpace = ImageColorSpace::CMYK;
      image.invertedDecode = true;
      break;
  }
  image.data = std::move(file);
  return image;
}

}  // namespace kest::pdf::image
