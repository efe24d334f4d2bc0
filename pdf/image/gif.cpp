#include "pdf/image/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/deflate.hpp"

namespace kest::pdf::image {

namespace {

std::unexpected<base::Error> gifFailure(std::string_view reason) {
  return std::unexpected(base::Error("gif: " + std::string(reason)));
}

// giflib reading through a cursor over the source; remembers whether the source ran out
// and whether reading it failed, so that such failures are named for what they are.
struct Feed {
  SourceReader reader;
  bool ranOut = false;
  std::optional<base::Error> readError;
};

int readFromSource(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* feed = static_cast<Feed*>(gif->UserData);
  int done = 0;
  while (done < wanted) {
    auto piece = feed->reader.read(static_cast<std::size_t>(wanted - done));
    if (!piece) {
      feed->readError = piece.error();
      break;
    }
    if (piece->empty()) {
      feed->ranOut = true;
      break;
    }
    std::memcpy(buffer + done, piece->data(), piece->size());
    done += static_cast<int>(piece->size());
  }
  return done;
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// An open GIF, moved up to its first frame's pixel data.
class GifReader {
 public:
  explicit GifReader(const ImageSource& source) : feed_{SourceReader(source), false, std::nullopt} {}

  // Reads the opening; `header` gets what it says about the first frame.
  base::Result<> open(GifHeader& header) {
    if (auto whole = checkScreenOpening(); !whole) return whole;
    int code = 0;
    gif_.reset(DGifOpen(&feed_, readFromSource, &code));
    if (!gif_) return failure(code, true);
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &record) == GIF_ERROR) return failure(gif_->Error, true);
      if (record == TERMINATE_RECORD_TYPE) return gifFailure("no image in file");
      if (record == EXTENSION_RECORD_TYPE) {
        int extension = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_.get(), &extension, &block) == GIF_ERROR) return failure(gif_->Error, true);
        if (extension == GRAPHICS_EXT_FUNC_CODE && block) {
          GraphicsControlBlock control;
          if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            header.transparent = control.TransparentColor;
        }
        while (block) {
          if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return failure(gif_->Error, true);
        }
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;

      if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) return failure(gif_->Error, true);
      const GifImageDesc& desc = gif_->Image;
      if (desc.Width <= 0 || desc.Height <= 0) return gifFailure("frame has no pixels");
      const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
      if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return gifFailure("no color table");
      header.width = static_cast<std::uint32_t>(desc.Width);
      header.height = static_cast<std::uint32_t>(desc.Height);
      header.interlaced = desc.Interlace;
      header.palette.clear();
      for (int i = 0; i < map->ColorCount; ++i) {
        header.palette += static_cast<char>(map->Colors[i].Red);
        header.palette += static_cast<char>(map->Colors[i].Green);
        header.palette += static_cast<char>(map->Colors[i].Blue);
      }
      if (header.transparent >= map->ColorCount) header.transparent = -1;
      return {};
    }
  }

  // The next row of the frame in the order it is stored; checks every pixel against the
  // palette of `entries` entries.
  base::Result<> readRow(std::vector<std::uint8_t>& row, std::size_t entries) {
    if (DGifGetLine(gif_.get(), row.data(), static_cast<int>(row.size())) == GIF_ERROR)
      return failure(gif_->Error, false);
    for (std::uint8_t index : row)
      if (index >= entries) return gifFailure("pixel value outside the color table");
    return {};
  }

 private:
  // The signature, the screen descriptor and the global colour table are there whole.
  base::Result<> checkScreenOpening() {
    const ImageSource& source = feed_.reader.source();
    if (source.size() < 13) return gifFailure("unexpected EOF");
    char flags = 0;
    auto read = source.readAt(10, &flags, 1);
    if (!read) return std::unexpected(read.error());
    const std::uint64_t table = (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
    if (source.size() < 13 + table) return gifFailure("unexpected EOF");
    return {};
  }

  // giflib's failure `code`; a file that ended in the opening (`inOpening`) or could not
  // be read says so instead.
  std::unexpected<base::Error> failure(int code, bool inOpening) const {
    if (feed_.readError) return std::unexpected(*feed_.readError);
    if (inOpening && feed_.ranOut) return gifFailure("unexpected EOF");
    const char* text = GifErrorString(code);
    return gifFailure(text ? text : "unknown error");
  }

  Feed feed_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
};

// Depth 1, 2, 4 or 8 for palettes of at most 2, 4, 16 or 256 entries.
int depthFor(std::size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// One row as a PNG stores it without filtering: filter type 0, then the pixels packed
// from the high bits at `depth`.
void packRow(const std::vector<std::uint8_t>& pixels, int depth, std::string& row) {
  const std::size_t perByte = static_cast<std::size_t>(8 / depth);
  row.assign(1 + (pixels.size() + perByte - 1) / perByte, '\0');
  for (std::size_t x = 0; x < pixels.size(); ++x) {
    const unsigned shift = static_cast<unsigned>(8 - depth * static_cast<int>(x % perByte + 1));
    row[1 + x / perByte] = static_cast<char>(static_cast<std::uint8_t>(row[1 + x / perByte]) | (pixels[x] << shift));
  }
}

// Where row `y` of an interlaced frame stands among the stored rows: the four passes
// store every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::uint64_t storedIndex(std::uint32_t y, std::uint32_t height) {
  const std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  std::uint64_t before = 0;
  for (int pass = 0; pass < 4; ++pass) {
    if (y % steps[pass] == starts[pass] % steps[pass] && y >= starts[pass])
      return before + (y - starts[pass]) / steps[pass];
    if (height > starts[pass]) before += (height - starts[pass] + steps[pass] - 1) / steps[pass];
  }
  return before;  // not reached: every row belongs to one pass
}

}  // namespace

base::Result<GifHeader> readGifHeader(const ImageSource& source) {
  GifReader reader(source);
  GifHeader header;
  if (auto opened = reader.open(header); !opened) return std::unexpected(opened.error());
  return header;
}

base::Result<EmbeddedImage> embedGif(const ImageSource& source, const GifHeader& planned,
                                     const std::string& scratchDirectory) {
  GifReader reader(source);
  GifHeader header;
  if (auto opened = reader.open(header); !opened) return std::unexpected(opened.error());
  if (header.width != planned.width || header.height != planned.height || header.palette != planned.palette)
    return changedWhileRead();

  const std::size_t entries = header.palette.size() / 3;
  const int depth = depthFor(entries);
  EmbeddedImage image;
  image.width = header.width;
  image.height = header.height;
  image.colorSpace = ImageColorSpace::Indexed;
  image.bitsPerComponent = depth;
  image.colors = 1;
  image.palette = header.palette;
  if (header.transparent >= 0) image.colorKeyMask = {header.transparent, header.transparent};

  auto data = std::make_unique<Spool>(scratchDirectory);
  auto deflater = base::makeZlibDeflater(6, [&data](std::string_view piece) { return data->append(piece); });
  std::vector<std::uint8_t> pixels(header.width);
  std::string row;
  if (!header.interlaced) {
    for (std::uint32_t y = 0; y < header.height; ++y) {
      if (auto read = reader.readRow(pixels, entries); !read) return std::unexpected(read.error());
      packRow(pixels, depth, row);
      if (auto written = deflater->write(row); !written) return std::unexpected(written.error());
    }
  } else {
    // The stored rows wait in a spool, then go out in the frame's order.
    Spool stored(scratchDirectory);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      if (auto read = reader.readRow(pixels, entries); !read) return std::unexpected(read.error());
      if (auto kept = stored.append(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
          !kept)
        return std::unexpected(kept.error());
    }
    for (std::uint32_t y = 0; y < header.height; ++y) {
      auto read = stored.readAt(storedIndex(y, header.height) * header.width, reinterpret_cast<char*>(pixels.data()),
                                pixels.size());
      if (!read) return std::unexpected(read.error());
      packRow(pixels, depth, row);
      if (auto written = deflater->write(row); !written) return std::unexpected(written.error());
    }
  }
  if (auto finished = deflater->finish(); !finished) return std::unexpected(finished.error());
  image.data = std::move(data);
  return image;
}

}  // namespace kest::pdf::image
