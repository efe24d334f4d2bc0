/*
 * Walks a JPEG's segments from the SOI marker to the first frame header, which gives the size and
 * component count. What APP0 and APP14 say on the way is kept in two locals and passed to
 * readFrame to tell RGB from YCbCr, so they count only when they stand ahead of the frame. Each
 * turn of the loop starts with the reader at a marker and leaves it just past that marker's
 * segment.
 */
#include "pdf/image/jpeg.hpp"

#include <algorithm>
#include <string>

namespace kest::pdf::image {

namespace {

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
// High byte first: 0x01 0x2C gives 300. The caller makes sure that both bytes are there.
unsigned be16(std::string_view s, std::size_t i) {
  return static_cast<unsigned>((byteAt(s, i) << 8) | byteAt(s, i + 1));
}

std::unexpected<base::Error> invalid(const std::string& reason) {
  return std::unexpected(base::Error("invalid JPEG format: " + reason));
}
std::unexpected<base::Error> unsupported(const std::string& reason) {
  return std::unexpected(base::Error("unsupported JPEG feature: " + reason));
}
std::unexpected<base::Error> unexpectedEof() { return std::unexpected(base::Error("unexpected EOF")); }

// The frame header (SOF0, SOF1, SOF2) after its length field.
base::Result<JpegHeader> readFrame(std::string_view frame, bool jfif, int adobeTransform) {
  // Six fixed bytes: precision, height (2), width (2) and component count.
  if (frame.size() < 6) return invalid("short frame header");
  if (byteAt(frame, 0) != 8) return unsupported(std::to_string(byteAt(frame, 0)) + "-bit sample precision");
  JpegHeader header;
  header.height = be16(frame, 1);
  header.width = be16(frame, 3);
  header.components = byteAt(frame, 5);
  if (header.components != 1 && header.components != 3 && header.components != 4)
    return unsupported("number of components (" + std::to_string(header.components) + ")");
  // Each component adds a three-byte record, so three components need 6 + 9 = 15 bytes.
  if (frame.size() < 6 + 3 * static_cast<std::size_t>(header.components)) return invalid("short frame header");
  if (header.width == 0) return invalid("zero image width");
  if (header.height == 0) return unsupported("image height given by a DNL marker");
  // A JFIF marker settles on YCbCr, whatever the Adobe transform or the ids say. Otherwise
  // transform 0 means RGB, as do the ids "R", "G", "B", which open the records at offsets 6, 9 and
  // 12.
  if (header.components == 3 && !jfif) {
    bool rgbIds = frame.substr(6, 1) == "R" && frame.substr(9, 1) == "G" && frame.substr(12, 1) == "B";
    header.rgbCoded = adobeTransform == 0 || rgbIds;
  }
  return header;
}

}  // namespace

base::Result<JpegHeader> readJpegHeader(const ImageSource& source) {
  SourceReader reader(source);
  auto soi = reader.read(2);
  if (!soi) return std::unexpected(soi.error());
  if (soi->size() < 2 || byteAt(*soi, 0) != 0xFF || byteAt(*soi, 1) != 0xD8) return invalid("missing SOI marker");
  bool jfif = false;
  // -1 stands for no Adobe segment seen, kept apart from 0, which means RGB for three components.
  int adobeTransform = -1;
  for (;;) {
    auto start = reader.read(1);
    if (!start) return std::unexpected(start.error());
    if (start->empty()) return unexpectedEof();
    if (byteAt(*start, 0) != 0xFF) return invalid("missing 0xff marker start");
    std::uint8_t marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes
      auto next = reader.read(1);
      if (!next) return std::unexpected(next.error());
      if (next->empty()) return unexpectedEof();
      marker = byteAt(*next, 0);
    }
    if (marker == 0xD9 || marker == 0xDA) return invalid("missing SOF marker");  // EOI or scan data first
    if (marker == 0x00) return invalid("unexpected 0x00 after 0xff");
    // No length follows these, so reading one would take the next marker's bytes for it.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a segment

    auto lengthField = reader.read(2);
    if (!lengthField) return std::unexpected(lengthField.error());
    if (lengthField->size() < 2) return unexpectedEof();
    // The length counts its own two bytes, hence the minimum of 2. An APP0 of length 16 has 14
    // bytes of content: 5 are read and 9 skipped.
    const std::size_t length = be16(*lengthField, 0);
    if (length < 2) return invalid("short segment length");
    if (reader.remaining() < length - 2) return unexpectedEof();

    // Only the frame header and the starts of APP0 and APP14 are looked at.
    const bool frame = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
    const std::size_t wanted = frame ? length - 2 : marker == 0xE0 ? 5 : marker == 0xEE ? 12 : 0;
    auto segment = reader.read(std::min(wanted, length - 2));
    if (!segment) return std::unexpected(segment.error());
    reader.skip(length - 2 - segment->size());

    switch (marker) {
      case 0xC0:  // baseline
      case 0xC1:  // extended sequential
      case 0xC2:  // progressive
        return readFrame(*segment, jfif, adobeTransform);
      // 0xC4, 0xC8 and 0xCC are missing from these refusals because they are not frame headers;
      // they are skipped like other segments.
      case 0xC3: return unsupported("lossless coding");
      case 0xC5:
      case 0xC6:
      case 0xC7: return unsupported("hierarchical coding");
      case 0xC9:
      case 0xCA:
      case 0xCB:
      case 0xCD:
      case 0xCE:
      case 0xCF: return unsupported("arithmetic coding");
      case 0xE0:  // APP0
        // The explicit length keeps the closing zero byte in the comparison; a plain literal would
        // end before it.
        if (*segment == std::string_view("JFIF\0", 5)) jfif = true;
        break;
      case 0xEE:  // APP14: "Adobe", version, two flag words, colour transform
        if (segment->size() >= 12 && segment->substr(0, 5) == "Adobe") adobeTransform = byteAt(*segment, 11);
        break;
      default: break;
    }
  }
}

}  // namespace kest::pdf::image
