/*
 * Recognises an image file by its first bytes and turns it into streams and properties for a PDF
 * page, in two passes over the file. planImage() reads just the opening and returns header, layout
 * and file stamp, from which the PDF's objects can be numbered. embedImage() then compares the
 * stamp, reads the opening again and runs the embedder of that kind only if kind and layout still
 * agree with the plan. TIFF and WebP are examined only far enough to tell a truncated or malformed
 * file from an unsupported format.
 */
#include "pdf/image/embed.hpp"

#include <string_view>

namespace kest::pdf::image {

namespace {

bool startsWith(std::string_view file, std::string_view prefix) { return file.substr(0, prefix.size()) == prefix; }

// Bytes go through uint8_t because a signed char of 0x80 or more would spread its sign over the
// result. Bytes 12 34 (hex) give 0x1234 big-endian and 0x3412 little-endian. Callers check that
// both bytes exist.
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
base::Result<ImagePlan> refuseTiff(const ImageSource& source, std::string_view start) {
  // Can be read before the size check, as the caller has already matched four bytes.
  const bool bigEndian = start[0] == 'M';
  if (start.size() < 8) return unexpectedEof();
  const std::uint64_t directory = u32(start, 4, bigEndian);
  // A smaller offset would point into the 8-byte header itself.
  if (directory < 8) return std::unexpected(base::Error("tiff: invalid format: bad directory offset"));
  if (source.size() < directory + 2) return unexpectedEof();
  char count[2];
  auto read = source.readAt(directory, count, 2);
  if (!read) return std::unexpected(read.error());
  if (*read < 2) return unexpectedEof();
  const std::uint64_t entries = u16(std::string_view(count, 2), 0, bigEndian);
  // A directory is a 2-byte count and 12 bytes per entry: 10 entries at offset 8 need a file of at
  // least 130 bytes.
  if (source.size() < directory + 2 + 12 * entries) return unexpectedEof();
  return notSupported("tiff");
}

// WebP: the RIFF header, the first chunk's header and the start of its bitstream
// header (lossy frame tag and start code, lossless signature, or extended flags).
base::Result<ImagePlan> refuseWebp(std::string_view start) {
  // 12 bytes of RIFF header and 8 of the first chunk's header; the chunk name's fourth letter, at
  // 15, tells the variants apart.
  if (start.size() < 20) return unexpectedEof();
  std::size_t needed = 0;
  switch (start[15]) {
    case ' ': needed = 30; break;
    case 'L': needed = 25; break;
    case 'X': needed = 30; break;
    default: return std::unexpected(base::Error("webp: invalid format"));
  }
  if (start.size() < needed) return unexpectedEof();
  // The start code follows the three-byte frame tag at offset 20.
  if (start[15] == ' ' && start.substr(23, 3) != "\x9d\x01\x2a")
    return std::unexpected(base::Error("webp: invalid format"));
  if (start[15] == 'L' && start[20] != '\x2f') return std::unexpected(base::Error("webp: invalid format"));
  return notSupported("webp");
}

base::Result<ImagePlan> planJpeg(const ImageSource& source) {
  auto header = readJpegHeader(source);
  if (!header) return std::unexpected(header.error());
  if (header->components == 3 && header->rgbCoded) return std::unexpected(base::Error("color model not support"));
  // A JPEG brings neither a soft mask nor a palette, so the default layout holds for all of them.
  return ImagePlan{*header, ImageLayout{}, source.stamp()};
}

base::Result<ImagePlan> planPng(const ImageSource& source) {
  auto header = readPngHeader(source);
  if (!header) return std::unexpected(header.error());
  if (auto embeddable = checkPngEmbeddable(*header); !embeddable) return std::unexpected(embeddable.error());
  // PNG colour types 4 and 6 carry an alpha channel, which becomes the soft mask; type 3 is the
  // palette type. Worked out before the header is moved from.
  const ImageLayout layout{header->colorType == 4 || header->colorType == 6, header->colorType == 3};
  return ImagePlan{std::move(*header), layout, source.stamp()};
}

base::Result<ImagePlan> planGif(const ImageSource& source) {
  auto header = readGifHeader(source);
  if (!header) return std::unexpected(header.error());
  // A GIF frame always has a palette, and its transparent index becomes a colour key mask, so no
  // soft mask object is planned.
  return ImagePlan{std::move(*header), ImageLayout{false, true}, source.stamp()};
}

// A JPEG file as it is: the whole file is the stream.
base::Result<EmbeddedImage> embedJpeg(const ImageSource& source, const JpegHeader& header) {
  EmbeddedImage image;
  image.width = header.width;
  image.height = header.height;
  image.dct = true;
  image.bitsPerComponent = 8;
  switch (header.components) {
    case 1: image.colorSpace = ImageColorSpace::Gray; break;
    case 3: image.colorSpace = ImageColorSpace::RGB; break;
    // Any other component count is treated as CMYK. The inverted decode maps sample 0 to full ink
    // and the highest sample to none.
    default:
      image.colorSpace = ImageColorSpace::CMYK;
      image.invertedDecode = true;
      break;
  }
  // No bytes are copied here; they are read from the source when the page is written.
  image.data = std::make_unique<SourceRange>(source, 0, source.size());
  return image;
}

// Recognises the file and reads its opening.
base::Result<ImagePlan> planOpening(const ImageSource& source) {
  // The signature first: nothing else is read before the kind is known.
  char first[16];
  auto read = source.readAt(0, first, sizeof first);
  if (!read) return std::unexpected(read.error());
  // Cut to what was really read, so a very short file just fails to match the signatures below.
  const std::string_view start(first, *read);
  using Planner = base::Result<ImagePlan> (*)(const ImageSource&);
  Planner planner = nullptr;
  if (startsWith(start, "\xFF\xD8")) planner = planJpeg;
  if (startsWith(start, kPngSignature)) planner = planPng;
  // The version digit at index 4 is left open, so both GIF87a and GIF89a match.
  if (start.size() >= 6 && startsWith(start, "GIF8") && start[5] == 'a') planner = planGif;
  // Applies only to kinds that can be embedded; other files get the error for their format
  // whatever their size.
  if (planner && source.size() > kMaxPdfSize)
    return std::unexpected(
        base::Error("image: file too large: " + std::to_string(source.size()) + " bytes, more than a PDF can hold"));
  if (planner) return planner(source);
  // The lengths are explicit because the signatures contain a zero byte: without them the second
  // would end after "MM".
  if (startsWith(start, std::string_view("II*\0", 4)) || startsWith(start, std::string_view("MM\0*", 4)))
    return refuseTiff(source, start);
  // Stops before the sixteenth byte, the variant letter, which refuseWebp() judges after its own
  // length check.
  if (start.size() >= 15 && startsWith(start, "RIFF") && start.substr(8, 7) == "WEBPVP8") {
    // The WebP opening reaches 30 bytes.
    char opening[30];
    auto more = source.readAt(0, opening, sizeof opening);
    if (!more) return std::unexpected(more.error());
    return refuseWebp(std::string_view(opening, *more));
  }
  return std::unexpected(base::Error("image: unknown format"));
}

// The image of a file measured as planned.
base::Result<EmbeddedImage> embedPlanned(const ImageSource& source, const ImagePlan& plan,
                                         const std::string& scratchDirectory) {
  // The opening is read again: the file may have changed since it was planned.
  auto again = planOpening(source);
  if (!again) return std::unexpected(again.error());
  // The document's objects were numbered from the plan's layout, so a file that now gives another
  // kind or layout cannot take its place.
  if (again->layout != plan.layout || again->header.index() != plan.header.index()) return changedWhileRead();
  // A placeholder: the header holds one of the three kinds, so one of the branches below replaces
  // it.
  base::Result<EmbeddedImage> image = std::unexpected(base::Error(""));
  if (const auto* jpeg = std::get_if<JpegHeader>(&again->header)) image = embedJpeg(source, *jpeg);
  if (const auto* png = std::get_if<PngHeader>(&again->header)) image = embedPng(source, *png, scratchDirectory);
  if (const auto* gif = std::get_if<GifHeader>(&again->header)) image = embedGif(source, *gif, scratchDirectory);
  // Checks the finished image as well, since its layout comes from the streams actually made, not
  // from the header.
  if (image && image->layout() != plan.layout) return changedWhileRead();
  return image;
}

}  // namespace

base::Result<ImagePlan> planImage(const ImageSource& source) { return unlessChanged(source, planOpening(source)); }

base::Result<EmbeddedImage> embedImage(const ImageSource& source, const ImagePlan& plan,
                                       const std::string& scratchDirectory) {
  // Compared before any reading, so a file replaced since planning is refused at once.
  if (source.stamp() != plan.stamp) return changedWhileRead();
  return unlessChanged(source, embedPlanned(source, plan, scratchDirectory));
}

}  // namespace kest::pdf::image
