#include "pdf/image/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kest::pdf::image {

namespace {

struct MemoryReader {
  std::string_view data;
  std::size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(wanted), reader->data.size() - reader->pos);
  std::memcpy(buffer, reader->data.data() + reader->pos, count);
  reader->pos += count;
  return static_cast<int>(count);
}

std::unexpected<base::Error> gifError(int code) {
  const char* text = GifErrorString(code);
  return std::unexpected(base::Error(std::string("gif: ") + (text ? text : "unknown error")));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Reads the frame's rows in the order they are stored and puts them in place.
base::Result<std::vector<std::uint8_t>> readRows(GifFileType* gif, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> stored;
  // Grown as rows arrive, so a header claiming a huge frame costs nothing until
  // its data is really there.
  for (std::uint32_t row = 0; row < height; ++row) {
    stored.resize(stored.size() + width);
    if (DGifGetLine(gif, stored.data() + stored.size() - width, static_cast<int>(width)) == GIF_ERROR)
      return gifError(gif->Error);
  }
  if (!gif->Image.Interlace) return stored;

  std::vector<std::uint8_t> pixels(stored.size());
  const std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  std::size_t next = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (std::uint32_t y = starts[pass]; y < height; y += steps[pass], next += width)
      std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(next), width,
                  pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width));
  }
  return pixels;
}

}  // namespace

base::Result<IndexedImage> decodeGifFirstFrame(std::string_view file) {
  MemoryReader reader{file};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, readFromMemory, &error));
  if (!gif) return gifError(error);

  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gifError(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return std::unexpected(base::Error("gif: no image in file"));
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gifError(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gifError(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return std::unexpected(base::Error("gif: frame has no pixels"));
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return std::unexpected(base::Error("gif: no color table"));

    IndexedImage image;
    image.width = static_cast<std::uint32_t>(desc.Width);
    image.height = static_cast<std::uint32_t>(desc.Height);
    auto pixels = readRows(gif.get(), image.width, image.height);
    if (!pixels) return std::unexpected(pixels.error());
    image.pixels = std::move(*pixels);
    for (std::uint8_t index : image.pixels) {
      if (index >= map->ColorCount) return std::unexpected(base::Error("gif: pixel value outside the color table"));
    }
    for (int i = 0; i < map->ColorCount; ++i) {
      image.palette += static_cast<char>(map->Colors[i].Red);
      image.palette += static_cast<char>(map->Colors[i].Green);
      image.palette += static_cast<char>(map->Colors[i].Blue);
    }
    if (transparent >= 0 && transparent < map->ColorCount) {
      image.alpha.assign(static_cast<std::size_t>(transparent), '\xFF');
      image.alpha += '\0';
    }
    return image;
  }
}

base::Result<EmbeddedImage> embedGif(std::string_view file) {
  auto image = decodeGifFirstFrame(file);
  if (!image) return std::unexpected(image.error());
  return embedPng(encodeIndexedPng(*image));
}

}  // namespace kest::pdf::image
