#include "pdf/image/png.hpp"

#include <zlib.h>

#include <optional>

#include "pdf/image/zlib.hpp"

namespace kest::pdf::image {

namespace {

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
std::uint32_t be32(std::string_view s, std::size_t i) {
  return (std::uint32_t{byteAt(s, i)} << 24) | (std::uint32_t{byteAt(s, i + 1)} << 16) |
         (std::uint32_t{byteAt(s, i + 2)} << 8) | byteAt(s, i + 3);
}

std::unexpected<base::Error> invalid(const std::string& reason) {
  return std::unexpected(base::Error("png: invalid format: " + reason));
}
std::unexpected<base::Error> unsupported(const std::string& reason) {
  return std::unexpected(base::Error("png: unsupported feature: " + reason));
}

std::uint32_t crcOf(std::string_view typeAndData) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!typeAndData.empty()) {  // crc32 counts in unsigned int
    std::string_view slice = typeAndData.substr(0, 1u << 30);
    typeAndData.remove_prefix(slice.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(slice.data()), static_cast<uInt>(slice.size()));
  }
  return static_cast<std::uint32_t>(crc);
}

struct Chunk {
  std::string_view type;
  std::string_view data;
};

// Reads the chunk at `pos` whole (length, type, data, checksum) and moves past it;
// nothing when the file ends inside it.
std::optional<Chunk> nextChunk(std::string_view file, std::size_t& pos) {
  if (file.size() - pos < 8) return std::nullopt;
  const std::uint64_t length = be32(file, pos);
  if (file.size() - pos - 8 < length + 4) return std::nullopt;
  Chunk chunk{file.substr(pos + 4, 4), file.substr(pos + 8, length)};
  pos += 8 + length + 4;
  return chunk;
}

bool checksumMatches(std::string_view file, std::size_t chunkEnd, const Chunk& chunk) {
  return crcOf(file.substr(chunkEnd - 8 - chunk.data.size(), 4 + chunk.data.size())) == be32(file, chunkEnd - 4);
}

bool depthAllowed(int colorType, int depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

constexpr std::size_t kIhdrEnd = 8 + 8 + 13 + 4;

// Splits inflated rows of grey+alpha or RGBA pixels into colour rows and alpha
// rows, each keeping the row's filter byte, and compresses both as it goes: only
// a small staging buffer is held, however wide or tall the image.
class AlphaSplitter {
 public:
  AlphaSplitter(std::uint32_t width, std::uint32_t height, int bytesPerPixel)
      : rowLength_(1 + std::uint64_t{width} * static_cast<std::uint64_t>(bytesPerPixel)),
        rowsLeft_(height),
        bytesPerPixel_(static_cast<std::uint64_t>(bytesPerPixel)) {}

  void write(std::string_view inflated) {
    for (std::size_t i = 0; i < inflated.size() && rowsLeft_ > 0; ++i) {
      const char byte = inflated[i];
      if (pos_ == 0) {
        colour_.push_back(byte);
        alpha_.push_back(byte);
      } else if ((pos_ - 1) % bytesPerPixel_ == bytesPerPixel_ - 1) {
        alpha_.push_back(byte);
      } else {
        colour_.push_back(byte);
      }
      if (++pos_ == rowLength_) {
        pos_ = 0;
        --rowsLeft_;
      }
    }
    if (colour_.size() >= kStaging || rowsLeft_ == 0) flushStaging();
  }

  bool complete() const { return rowsLeft_ == 0; }
  std::string finishColour() { return colourOut_.finish(); }
  std::string finishAlpha() { return alphaOut_.finish(); }

 private:
  static constexpr std::size_t kStaging = 64 * 1024;
  void flushStaging() {
    colourOut_.write(colour_);
    alphaOut_.write(alpha_);
    colour_.clear();
    alpha_.clear();
  }

  std::uint64_t rowLength_;
  std::uint32_t rowsLeft_;
  std::uint64_t bytesPerPixel_;
  std::uint64_t pos_ = 0;  // position within the current row
  std::string colour_, alpha_;
  ZlibCompressor colourOut_{1}, alphaOut_{1};
};

}  // namespace

base::Result<PngHeader> readPngHeader(std::string_view file) {
  if (file.substr(0, 8) != kPngSignature) return invalid("not a PNG file");
  if (file.size() < 16) return std::unexpected(base::Error("unexpected EOF"));
  if (file.substr(12, 4) != "IHDR") return invalid("first chunk is not IHDR");
  if (be32(file, 8) != 13) return invalid("bad IHDR length");
  std::size_t pos = 8;
  auto ihdr = nextChunk(file, pos);
  if (!ihdr) return std::unexpected(base::Error("unexpected EOF"));
  if (!checksumMatches(file, pos, *ihdr)) return invalid("invalid checksum");

  PngHeader header;
  header.width = be32(ihdr->data, 0);
  header.height = be32(ihdr->data, 4);
  header.bitDepth = byteAt(ihdr->data, 8);
  header.colorType = byteAt(ihdr->data, 9);
  header.interlace = byteAt(ihdr->data, 12);
  if (header.width == 0 || header.height == 0 || header.width > 0x7FFFFFFF || header.height > 0x7FFFFFFF)
    return invalid("invalid image size");
  if (!depthAllowed(header.colorType, header.bitDepth))
    return invalid("bit depth " + std::to_string(header.bitDepth) + " with color type " +
                   std::to_string(header.colorType));
  if (byteAt(ihdr->data, 10) != 0) return unsupported("compression method " + std::to_string(byteAt(ihdr->data, 10)));
  if (byteAt(ihdr->data, 11) != 0) return unsupported("filter method " + std::to_string(byteAt(ihdr->data, 11)));
  if (header.interlace > 1) return unsupported("interlace method " + std::to_string(header.interlace));
  if (header.colorType != 3) return header;

  // A palette image needs its palette before any transparency or image data.
  for (;;) {
    auto chunk = nextChunk(file, pos);
    if (!chunk) return std::unexpected(base::Error("unexpected EOF"));
    if (!checksumMatches(file, pos, *chunk)) return invalid("invalid checksum");
    if (chunk->type == "tRNS" || chunk->type == "IDAT") return invalid("chunk out of order");
    if (chunk->type == "IEND") return invalid("missing PLTE chunk");
    if (chunk->type != "PLTE") continue;
    const std::size_t entries = chunk->data.size() / 3;
    if (chunk->data.size() % 3 != 0 || entries == 0 || entries > (std::size_t{1} << header.bitDepth))
      return invalid("bad PLTE length");
    header.palette = chunk->data;
    return header;
  }
}

base::Result<EmbeddedImage> embedPng(std::string_view file) {
  auto header = readPngHeader(file);
  if (!header) return std::unexpected(header.error());
  if (header->bitDepth == 16) return std::unexpected(base::Error("16-bit depth not supported"));
  if (header->interlace == 1) return std::unexpected(base::Error("Interlacing not supported"));

  EmbeddedImage image;
  image.width = header->width;
  image.height = header->height;
  image.bitsPerComponent = header->bitDepth;
  const int type = header->colorType;
  image.colorSpace = type == 3 ? ImageColorSpace::Indexed
                     : (type == 2 || type == 6) ? ImageColorSpace::RGB
                                                : ImageColorSpace::Gray;
  image.colors = (type == 2 || type == 6) ? 3 : 1;
  if (type == 3) image.palette = std::string(header->palette);

  // The chunks after IHDR, up to IEND or a chunk of length zero.
  std::vector<std::string_view> idat;
  std::optional<std::string_view> trns;
  for (std::size_t pos = kIhdrEnd;;) {
    if (file.size() - pos >= 8 && be32(file, pos) == 0) break;
    auto chunk = nextChunk(file, pos);
    if (!chunk) return std::unexpected(base::Error("EOF"));
    if (chunk->type == "IEND") break;
    if (chunk->type == "IDAT") idat.push_back(chunk->data);
    if (chunk->type == "tRNS" && !trns) trns = chunk->data;
  }

  if (trns) {
    const std::string_view t = *trns;
    if (type == 0) {
      if (t.size() < 2) return invalid("tRNS chunk too short for a grey image");
      image.colorKeyMask = {byteAt(t, 1), byteAt(t, 1)};
    } else if (type == 2) {
      if (t.size() < 6) return invalid("tRNS chunk too short for an RGB image");
      image.colorKeyMask = {byteAt(t, 1), byteAt(t, 1), byteAt(t, 3), byteAt(t, 3), byteAt(t, 5), byteAt(t, 5)};
    } else if (type == 3) {
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (byteAt(t, i) == 0) {
          image.colorKeyMask = {static_cast<int>(i), static_cast<int>(i)};
          break;
        }
      }
    }
  }

  if (type != 4 && type != 6) {
    std::size_t total = 0;
    for (auto piece : idat) total += piece.size();
    image.data.reserve(total);
    for (auto piece : idat) image.data.append(piece);
    return image;
  }

  AlphaSplitter splitter(header->width, header->height, type == 6 ? 4 : 2);
  ZlibInflater inflater([&splitter](std::string_view rows) { splitter.write(rows); });
  for (auto piece : idat) {
    if (auto written = inflater.write(piece); !written) return std::unexpected(written.error());
  }
  if (!splitter.complete()) return invalid("not enough image data");
  if (!inflater.ended()) return invalid("image data ends early");
  image.data = splitter.finishColour();
  image.softMask = splitter.finishAlpha();
  return image;
}

std::string encodeIndexedPng(const IndexedImage& image) {
  const std::size_t entries = image.palette.size() / 3;
  const int depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;

  std::string png(kPngSignature);
  auto appendBe32 = [&png](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  auto appendChunk = [&](std::string_view type, std::string_view data) {
    appendBe32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.append(type);
    png.append(data);
    appendBe32(crcOf(std::string_view(png).substr(start)));
  };

  std::string ihdr;
  for (std::uint32_t v : {image.width, image.height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<char>((v >> shift) & 0xFF));
  ihdr += static_cast<char>(depth);
  ihdr += std::string_view("\x03\x00\x00\x00", 4);  // palette; compression, filter, no interlace
  appendChunk("IHDR", ihdr);
  appendChunk("PLTE", image.palette);
  if (!image.alpha.empty()) appendChunk("tRNS", image.alpha);

  ZlibCompressor compressor(6);
  const std::size_t perByte = static_cast<std::size_t>(8 / depth);
  std::string row;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    row.assign(1 + (image.width + perByte - 1) / perByte, '\0');  // filter type 0, then packed pixels
    const std::uint8_t* pixels = image.pixels.data() + std::size_t{y} * image.width;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const unsigned shift = static_cast<unsigned>(8 - depth * static_cast<int>(x % perByte + 1));
      row[1 + x / perByte] = static_cast<char>(static_cast<std::uint8_t>(row[1 + x / perByte]) | (pixels[x] << shift));
    }
    compressor.write(row);
  }
  std::string idat = compressor.finish();
  std::string_view rest = idat;  // chunk lengths stay below 2^31
  do {
    std::string_view piece = rest.substr(0, std::size_t{1} << 30);
    appendChunk("IDAT", piece);
    rest.remove_prefix(piece.size());
  } while (!rest.empty());
  appendChunk("IEND", "");
  return png;
}

}  // namespace kest::pdf::image
