#include "pdf/image/png.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "base/deflate.hpp"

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
std::unexpected<base::Error> unexpectedEof() { return std::unexpected(base::Error("unexpected EOF")); }

std::uint32_t crcUpdate(std::uint32_t crc, std::string_view bytes) {
  uLong value = crc;
  while (!bytes.empty()) {  // crc32 counts in unsigned int
    std::string_view slice = bytes.substr(0, 1u << 30);
    bytes.remove_prefix(slice.size());
    value = crc32(value, reinterpret_cast<const Bytef*>(slice.data()), static_cast<uInt>(slice.size()));
  }
  return static_cast<std::uint32_t>(value);
}

// The first eight bytes of a chunk: its data's length and its type.
struct ChunkHead {
  std::uint32_t length = 0;
  std::string type;
};

// Reads a chunk's head at the reader; nothing when fewer than eight bytes are left.
base::Result<std::optional<ChunkHead>> readChunkHead(SourceReader& reader) {
  if (reader.remaining() < 8) return std::nullopt;
  auto head = reader.read(8);
  if (!head) return std::unexpected(head.error());
  if (head->size() < 8) return std::nullopt;
  return ChunkHead{be32(*head, 0), std::string(head->substr(4, 4))};
}

// Reads the rest of a whole chunk after its head, data and checksum, and tells whether the
// checksum matches; the data is kept in `data` when it is at most `keep` bytes long.
// Nothing when the file ends inside the chunk.
base::Result<std::optional<bool>> readChunkBody(SourceReader& reader, const ChunkHead& head, std::size_t keep,
                                                std::string& data) {
  if (reader.remaining() < std::uint64_t{head.length} + 4) return std::nullopt;
  data.clear();
  std::uint32_t crc = crcUpdate(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)), head.type);
  for (std::uint64_t left = head.length; left > 0;) {
    auto piece = reader.read(static_cast<std::size_t>(std::min<std::uint64_t>(left, SourceReader::kMaxRead)));
    if (!piece) return std::unexpected(piece.error());
    if (piece->empty()) return std::nullopt;
    crc = crcUpdate(crc, *piece);
    if (head.length <= keep) data += *piece;
    left -= piece->size();
  }
  auto stored = reader.read(4);
  if (!stored) return std::unexpected(stored.error());
  if (stored->size() < 4) return std::nullopt;
  return crc == be32(*stored, 0);
}

bool depthAllowed(int colorType, int depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Signature (8 bytes) and the IHDR chunk (8 + 13 + 4).
constexpr std::uint64_t kIhdrEnd = 8 + 8 + 13 + 4;

// Calls `visit` with the type, data offset and length of each chunk after IHDR, up to
// IEND or a chunk of length zero, or until `visit` says to stop (false); "EOF" when the
// file ends first (inside a chunk too).
using ChunkVisitor =
    std::function<base::Result<bool>(std::string_view type, std::uint64_t offset, std::uint32_t length)>;

base::Result<> walkChunks(const ImageSource& source, const ChunkVisitor& visit) {
  SourceReader reader(source, kIhdrEnd);
  for (;;) {
    auto head = readChunkHead(reader);
    if (!head) return std::unexpected(head.error());
    if (!*head) return std::unexpected(base::Error("EOF"));
    if ((*head)->length == 0) return {};
    const std::uint64_t data = reader.position();
    if (reader.remaining() < std::uint64_t{(*head)->length} + 4) return std::unexpected(base::Error("EOF"));
    if ((*head)->type == "IEND") return {};
    auto goOn = visit((*head)->type, data, (*head)->length);
    if (!goOn) return std::unexpected(goOn.error());
    if (!*goOn) return {};
    reader.seek(data + (*head)->length + 4);
  }
}

// The image data of a PNG without alpha: the data of its IDAT chunks as they are, copied
// from the file when the writer gets to them; a file that changed by then is refused.
class PngImageData final : public StreamData {
 public:
  PngImageData(const ImageSource& source, std::uint64_t length) : source_(source), length_(length) {}
  std::uint64_t length() const override { return length_; }
  base::Result<> writeTo(base::ByteSink& sink) const override { return unlessChanged(source_, copyImageData(sink)); }

 private:
  base::Result<> copyImageData(base::ByteSink& sink) const {
    std::uint64_t written = 0;
    auto walked = walkChunks(
        source_, [&](std::string_view type, std::uint64_t offset, std::uint32_t length) -> base::Result<bool> {
          if (type != "IDAT") return true;
          if (written + length > length_) return changedWhileRead();
          written += length;
          if (auto copied = copySource(sink, source_, offset, length); !copied) return std::unexpected(copied.error());
          return true;
        });
    if (!walked) return walked;
    if (written != length_) return changedWhileRead();
    return {};
  }

  const ImageSource& source_;
  std::uint64_t length_;
};

// Splits inflated rows of grey+alpha or RGBA pixels into colour rows and alpha rows, each
// keeping the row's filter byte, and compresses both as it goes: only a small staging
// buffer is held, however wide or tall the image.
class AlphaSplitter {
 public:
  AlphaSplitter(std::uint32_t width, std::uint32_t height, int bytesPerPixel, base::Deflater& colour,
                base::Deflater& alpha)
      : rowLength_(1 + std::uint64_t{width} * static_cast<std::uint64_t>(bytesPerPixel)),
        rowsLeft_(height),
        bytesPerPixel_(static_cast<std::size_t>(bytesPerPixel)),
        colourOut_(colour),
        alphaOut_(alpha) {}

  base::Result<> write(std::string_view inflated) {
    while (!inflated.empty() && rowsLeft_ > 0) {
      if (pos_ == 0) {  // the filter byte goes to both
        colour_ += inflated[0];
        alpha_ += inflated[0];
        inflated.remove_prefix(1);
        pos_ = 1;
      }
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(inflated.size(), rowLength_ - pos_));
      splitPixels(inflated.substr(0, take));
      inflated.remove_prefix(take);
      pos_ += take;
      if (pos_ == rowLength_) {
        pos_ = 0;
        --rowsLeft_;
      }
      if (colour_.size() >= kStaging || rowsLeft_ == 0) {
        if (auto flushed = flushStaging(); !flushed) return flushed;
      }
    }
    return {};
  }

  bool complete() const { return rowsLeft_ == 0; }

 private:
  static constexpr std::size_t kStaging = 64 * 1024;

  // Pixel bytes from the current position in the row on: the last byte of each pixel is
  // its alpha. A pixel cut by the end of a piece is finished a byte at a time; whole pixels
  // go through the loops below, which hold no branch but their own.
  void splitPixels(std::string_view bytes) {
    std::size_t channel = static_cast<std::size_t>((pos_ - 1) % bytesPerPixel_);
    const std::size_t last = bytesPerPixel_ - 1;
    while (!bytes.empty() && channel != 0) {
      (channel == last ? alpha_ : colour_) += bytes[0];
      bytes.remove_prefix(1);
      channel = (channel + 1) % bytesPerPixel_;
    }
    const std::size_t pixels = bytes.size() / bytesPerPixel_;
    char* colour = grow(colour_, pixels * last);
    char* alpha = grow(alpha_, pixels);
    if (bytesPerPixel_ == 4)
      splitRgba(bytes.data(), pixels, colour, alpha);
    else
      splitGreyAlpha(bytes.data(), pixels, colour, alpha);
    bytes.remove_prefix(pixels * bytesPerPixel_);
    for (std::size_t c = 0; c < bytes.size(); ++c) (c == last ? alpha_ : colour_) += bytes[c];
  }

  // Makes `count` more bytes at the end of `s`, left for the caller to fill. The length is
  // given back as asked: g++ 12's library hands the operation the grown capacity instead.
  static char* grow(std::string& s, std::size_t count) {
    const std::size_t at = s.size(), size = at + count;
    s.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
    return s.data() + at;
  }

  // Four pixels at a time through fixed-size arrays: the compiler keeps them in registers.
  static void splitRgba(const char* in, std::size_t pixels, char* colour, char* alpha) {
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4, in += 16) {
      const char rgb[12] = {in[0], in[1], in[2], in[4], in[5], in[6], in[8], in[9], in[10], in[12], in[13], in[14]};
      const char a[4] = {in[3], in[7], in[11], in[15]};
      std::memcpy(colour + 3 * i, rgb, sizeof rgb);
      std::memcpy(alpha + i, a, sizeof a);
    }
    for (; i < pixels; ++i, in += 4) {
      std::memcpy(colour + 3 * i, in, 3);
      alpha[i] = in[3];
    }
  }

  static void splitGreyAlpha(const char* in, std::size_t pixels, char* grey, char* alpha) {
    for (std::size_t i = 0; i < pixels; ++i) {
      grey[i] = in[2 * i];
      alpha[i] = in[2 * i + 1];
    }
  }

  base::Result<> flushStaging() {
    if (auto written = colourOut_.write(colour_); !written) return written;
    if (auto written = alphaOut_.write(alpha_); !written) return written;
    colour_.clear();
    alpha_.clear();
    return {};
  }

  std::uint64_t rowLength_;
  std::uint32_t rowsLeft_;
  std::size_t bytesPerPixel_;
  std::uint64_t pos_ = 0;  // position within the current row
  std::string colour_, alpha_;
  base::Deflater& colourOut_;
  base::Deflater& alphaOut_;
};

// After the last row the data is followed only as far as this, to see the zlib stream end
// and its checksum match; data that goes on past it is ignored unread.
constexpr std::uint64_t kInputAfterLastRow = 64 * 1024;
constexpr std::uint64_t kOutputAfterLastRow = 1024 * 1024;

// The properties that the header gives; the streams come later.
EmbeddedImage describe(const PngHeader& header) {
  EmbeddedImage image;
  image.width = header.width;
  image.height = header.height;
  image.bitsPerComponent = header.bitDepth;
  const int type = header.colorType;
  image.colorSpace = type == 3                  ? ImageColorSpace::Indexed
                     : (type == 2 || type == 6) ? ImageColorSpace::RGB
                                                : ImageColorSpace::Gray;
  image.colors = (type == 2 || type == 6) ? 3 : 1;
  if (type == 3) image.palette = header.palette;
  return image;
}

enum class InflaterChoice { Fast, Zlib };

// A failure of the inflater itself (data that does not inflate), as opposed to one of
// reading the file or of writing a spool.
struct AlphaResult {
  base::Result<EmbeddedImage> image;
  bool inflateFailed = false;
};

AlphaResult splitAlpha(const ImageSource& source, const PngHeader& header, EmbeddedImage image,
                       const std::string& scratchDirectory, InflaterChoice choice) {
  auto colour = std::make_unique<Spool>(scratchDirectory);
  auto alpha = std::make_unique<Spool>(scratchDirectory);
  auto colourOut = base::makeFastDeflater([&colour](std::string_view piece) { return colour->append(piece); });
  auto alphaOut = base::makeFastDeflater([&alpha](std::string_view piece) { return alpha->append(piece); });
  AlphaSplitter splitter(header.width, header.height, header.colorType == 6 ? 4 : 2, *colourOut, *alphaOut);

  std::uint64_t outputAfterLastRow = 0;
  base::Result<> sinkResult;  // a failure of the splitter's own output (a spool's disk)
  auto toSplitter = [&](std::string_view rows) -> base::Result<> {
    if (splitter.complete()) {
      outputAfterLastRow += rows.size();
      return {};
    }
    sinkResult = splitter.write(rows);
    return sinkResult;
  };
  std::unique_ptr<base::Inflater> inflater =
      choice == InflaterChoice::Fast ? base::makeFastInflater(toSplitter) : base::makeZlibInflater(toSplitter);

  std::uint64_t inputAfterLastRow = 0;
  bool inflateFailed = false;
  bool pastAllowance = false;
  // Every chunk is walked to IEND, as for any PNG; the data is inflated up to the stream's
  // end or the allowance past the last row.
  auto walked =
      walkChunks(source, [&](std::string_view type, std::uint64_t offset, std::uint32_t length) -> base::Result<bool> {
        if (type != "IDAT") return true;
        SourceReader reader(source, offset);
        for (std::uint64_t left = length; left > 0 && !inflater->ended() && !pastAllowance;) {
          if (splitter.complete() &&
              (inputAfterLastRow > kInputAfterLastRow || outputAfterLastRow > kOutputAfterLastRow)) {
            pastAllowance = true;
            break;
          }
          auto piece = reader.read(static_cast<std::size_t>(std::min<std::uint64_t>(left, SourceReader::kMaxRead)));
          if (!piece) return std::unexpected(piece.error());
          if (piece->empty()) return std::unexpected(base::Error("EOF"));
          left -= piece->size();
          if (splitter.complete()) inputAfterLastRow += piece->size();
          if (auto written = inflater->write(*piece); !written) {
            inflateFailed = sinkResult.has_value();
            return std::unexpected(written.error());
          }
        }
        return true;
      });
  if (!walked) return {std::unexpected(walked.error()), inflateFailed};
  if (!splitter.complete()) return {invalid("not enough image data"), false};
  if (!pastAllowance && !inflater->ended()) return {invalid("image data ends early"), false};
  if (auto done = colourOut->finish(); !done) return {std::unexpected(done.error()), false};
  if (auto done = alphaOut->finish(); !done) return {std::unexpected(done.error()), false};
  image.data = std::move(colour);
  image.softMask = std::move(alpha);
  return {std::move(image), false};
}

}  // namespace

base::Result<PngHeader> readPngHeader(const ImageSource& source) {
  SourceReader reader(source);
  auto signature = reader.read(8);
  if (!signature) return std::unexpected(signature.error());
  if (*signature != kPngSignature) return invalid("not a PNG file");
  if (source.size() < 16) return unexpectedEof();
  auto head = readChunkHead(reader);
  if (!head) return std::unexpected(head.error());
  if (!*head) return unexpectedEof();
  if ((*head)->type != "IHDR") return invalid("first chunk is not IHDR");
  if ((*head)->length != 13) return invalid("bad IHDR length");
  std::string ihdr;
  auto matches = readChunkBody(reader, **head, 13, ihdr);
  if (!matches) return std::unexpected(matches.error());
  if (!*matches) return unexpectedEof();
  if (!**matches) return invalid("invalid checksum");

  PngHeader header;
  header.width = be32(ihdr, 0);
  header.height = be32(ihdr, 4);
  header.bitDepth = byteAt(ihdr, 8);
  header.colorType = byteAt(ihdr, 9);
  header.interlace = byteAt(ihdr, 12);
  if (header.width == 0 || header.height == 0 || header.width > 0x7FFFFFFF || header.height > 0x7FFFFFFF)
    return invalid("invalid image size");
  if (!depthAllowed(header.colorType, header.bitDepth))
    return invalid("bit depth " + std::to_string(header.bitDepth) + " with color type " +
                   std::to_string(header.colorType));
  if (byteAt(ihdr, 10) != 0) return unsupported("compression method " + std::to_string(byteAt(ihdr, 10)));
  if (byteAt(ihdr, 11) != 0) return unsupported("filter method " + std::to_string(byteAt(ihdr, 11)));
  if (header.interlace > 1) return unsupported("interlace method " + std::to_string(header.interlace));
  if (header.colorType != 3) return header;

  // A palette image needs its palette before any transparency or image data.
  constexpr std::size_t kLargestPalette = 3 * 256;
  for (std::string data;;) {
    auto chunk = readChunkHead(reader);
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return unexpectedEof();
    auto valid = readChunkBody(reader, **chunk, kLargestPalette, data);
    if (!valid) return std::unexpected(valid.error());
    if (!*valid) return unexpectedEof();
    if (!**valid) return invalid("invalid checksum");
    const std::string& type = (*chunk)->type;
    if (type == "tRNS" || type == "IDAT") return invalid("chunk out of order");
    if (type == "IEND") return invalid("missing PLTE chunk");
    if (type != "PLTE") continue;
    const std::size_t entries = (*chunk)->length / 3;
    if ((*chunk)->length % 3 != 0 || entries == 0 || entries > (std::size_t{1} << header.bitDepth))
      return invalid("bad PLTE length");
    header.palette = std::move(data);
    return header;
  }
}

base::Result<> checkPngEmbeddable(const PngHeader& header) {
  if (header.bitDepth == 16) return std::unexpected(base::Error("16-bit depth not supported"));
  if (header.interlace == 1) return std::unexpected(base::Error("Interlacing not supported"));
  return {};
}

base::Result<EmbeddedImage> embedPng(const ImageSource& source, const PngHeader& header,
                                     const std::string& scratchDirectory) {
  if (auto embeddable = checkPngEmbeddable(header); !embeddable) return std::unexpected(embeddable.error());
  const int type = header.colorType;
  if (type == 4 || type == 6) {
    // ISA-L is fast; zlib has the messages that data which does not inflate is refused
    // with (and the last word on what inflates), so such data goes through zlib again.
    AlphaResult fast = splitAlpha(source, header, describe(header), scratchDirectory, InflaterChoice::Fast);
    if (!fast.inflateFailed) return std::move(fast.image);
    return std::move(splitAlpha(source, header, describe(header), scratchDirectory, InflaterChoice::Zlib).image);
  }

  EmbeddedImage image = describe(header);

  // The chunks after IHDR: the total of the image data, and where the first tRNS is.
  std::uint64_t imageData = 0;
  std::optional<std::pair<std::uint64_t, std::uint32_t>> trns;
  auto walked =
      walkChunks(source, [&](std::string_view chunk, std::uint64_t offset, std::uint32_t length) -> base::Result<bool> {
        if (chunk == "IDAT") imageData += length;
        if (chunk == "tRNS" && !trns) trns.emplace(offset, length);
        return true;
      });
  if (!walked) return std::unexpected(walked.error());

  if (trns) {
    SourceReader reader(source, trns->first);
    if (type == 0 || type == 2) {
      const std::size_t needed = type == 0 ? 2 : 6;
      auto t = reader.read(std::min<std::size_t>(needed, trns->second));
      if (!t) return std::unexpected(t.error());
      if (t->size() < needed)
        return invalid(type == 0 ? "tRNS chunk too short for a grey image" : "tRNS chunk too short for an RGB image");
      image.colorKeyMask = type == 0 ? std::vector<int>{byteAt(*t, 1), byteAt(*t, 1)}
                                     : std::vector<int>{byteAt(*t, 1), byteAt(*t, 1), byteAt(*t, 3),
                                                        byteAt(*t, 3), byteAt(*t, 5), byteAt(*t, 5)};
    } else if (type == 3) {
      // The first palette entry whose alpha is 0.
      for (std::uint64_t index = 0; index < trns->second;) {
        auto piece = reader.read(
            static_cast<std::size_t>(std::min<std::uint64_t>(trns->second - index, SourceReader::kMaxRead)));
        if (!piece) return std::unexpected(piece.error());
        if (piece->empty()) return std::unexpected(base::Error("EOF"));
        if (const auto zero = piece->find('\0'); zero != std::string_view::npos) {
          const int entry = static_cast<int>(index + zero);
          image.colorKeyMask = {entry, entry};
          break;
        }
        index += piece->size();
      }
    }
  }

  image.data = std::make_unique<PngImageData>(source, imageData);
  return image;
}

}  // namespace kest::pdf::image
