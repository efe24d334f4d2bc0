/*
 * Checks GIF embedding against files built in memory with giflib's encoder. makeGif turns a list
 * of Frame values into file bytes, pattern supplies known pixels, and EmbeddedBytes runs the
 * embedding and holds its result. The tests then inflate and unpack the embedded rows and compare
 * them with the pixels that went in, along with the palette, bit depth and colour key. A last
 * group cuts or bends a good file at chosen offsets and expects an exact error text for each.
 */
#include "pdf/image/gif.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/pdf/image/test_images.hpp"

using kest::pdf::image::ImageColorSpace;
using kest::pdf::image::ImageSource;
using kest::pdf::image::readGifHeader;
using kest::testutil::bytesOf;
using kest::testutil::EmbeddedBytes;
using kest::testutil::inflated;

namespace {

// Write callback for the encoder: UserData is the string pointer given to EGifOpen. Returning the
// full count reports success, since giflib takes a smaller number as a failed write.
int appendToString(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  return count;
}

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, in display order
  bool interlace = false;
  int localColors = 0;  // entries of a local table; 0: none
  // A negative value means that makeGif writes no graphics control block for the frame.
  int transparent = -1;
};

// Entry i gets red i * 3 + shade, cut to a byte, green i and blue 255 - i, so the shade alone
// tells a local table (1) from the global one (0). The count must be a power of two, or
// GifMakeMapObject returns null. It copies the colours, so the vector may go away on return; the
// caller frees the map.
ColorMapObject* makeMap(int count, int shade) {
  std::vector<GifColorType> colors(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    colors[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i * 3 + shade), static_cast<GifByteType>(i),
                                           static_cast<GifByteType>(255 - i)};
  return GifMakeMapObject(count, colors.data());
}

// A GIF built with giflib's encoder: a screen with an optional global table and the given frames.
std::string makeGif(int screenWidth, int screenHeight, int globalColors, const std::vector<Frame>& frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendToString, &error);
  // Selects GIF89a, the version that defines the graphics control extension written below.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = globalColors ? makeMap(globalColors, 0) : nullptr;
  EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global);
  for (const Frame& f : frames) {
    // The control block applies to the image that follows it, so it has to be written before the
    // image descriptor.
    if (f.transparent >= 0) {
      GraphicsControlBlock control{0, false, 0, f.transparent};
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    ColorMapObject* local = f.localColors ? makeMap(f.localColors, 1) : nullptr;
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
    // The encoder stores lines in the order it receives them, so an interlaced frame has to be
    // handed over pass by pass. For 19 rows that is 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18,
    // then the odd rows. With one row only the first pass yields anything.
    std::vector<int> order;
    if (f.interlace) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // EGifPutLine takes a mutable pointer and masks the pixels in place, so it gets a copy and
      // the frame stays usable as the expected value.
      std::vector<GifPixelType> row(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      EGifPutLine(gif, row.data(), f.width);
    }
    GifFreeMapObject(local);
    // The encoder keeps its own copy of a local table and does not free it on close.
    GifFreeMapObject(gif->Image.ColorMap);
    // The encoder goes on using gif for later frames and for closing, so it must not keep a
    // pointer to the freed table.
    gif->Image.ColorMap = nullptr;
  }
  // Closing writes the trailer byte and releases gif, so the output is complete only from here on.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  return out;
}

// Each value is below the colour count, so it is a valid index. With 6 columns and 16 colours row
// 0 is 0, 5, 10, 15, 4, 9 and row 1 starts at (30 + 1) % 16 = 15, so neighbouring rows differ and
// a wrong row order shows.
std::vector<std::uint8_t> pattern(int width, int height, int colors) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.push_back(static_cast<std::uint8_t>((i * 5 + i / width) % colors));
  return pixels;
}

// The pixels of an embedded palette image: its rows inflated and unpacked at its depth.
std::vector<std::uint8_t> unpacked(const kest::pdf::image::EmbeddedImage& image) {
  const std::string rows = inflated(bytesOf(*image.data));
  const int depth = image.bitsPerComponent;
  // One filter byte plus the pixels rounded up to whole bytes: 7 pixels at 2 bits are 14 bits,
  // hence 2 bytes and a row length of 3.
  const std::size_t rowLength = 1 + (image.width * static_cast<std::size_t>(depth) + 7) / 8;
  EXPECT_EQ(rows.size(), image.height * rowLength);
  std::vector<std::uint8_t> pixels;
  // The size check above does not stop the function, so the second condition keeps a short stream
  // from being read past its end.
  for (std::size_t y = 0; y < image.height && (y + 1) * rowLength <= rows.size(); ++y) {
    EXPECT_EQ(rows[y * rowLength], '\0');  // unfiltered
    for (std::size_t x = 0; x < image.width; ++x) {
      const std::size_t bit = x * static_cast<std::size_t>(depth);
      const auto byte = static_cast<std::uint8_t>(rows[y * rowLength + 1 + bit / 8]);
      // Pixels are packed from the high bits down. At depth 2, pixel 1 starts at bit 2, so the
      // byte is shifted right by 8 - 2 - 2 = 4 and masked with 3.
      pixels.push_back(
          static_cast<std::uint8_t>((byte >> (8u - static_cast<unsigned>(depth) - bit % 8)) & ((1 << depth) - 1)));
    }
  }
  return pixels;
}

TEST(GifEmbed, FirstFrameAtItsOwnSizeWithItsColourTable) {
  struct Case {
    const char* name;
    int globalColors;
    Frame frame;
  } cases[] = {
      {"Plain", 4, {0, 0, 7, 5, pattern(7, 5, 4)}},
      {"Interlaced", 16, {0, 0, 6, 19, pattern(6, 19, 16), true}},
      {"InterlacedOneRow", 2, {0, 0, 3, 1, pattern(3, 1, 2), true}},
      {"SmallerThanScreen", 2, {3, 2, 4, 3, pattern(4, 3, 2)}},
      {"LocalTableOnly", 0, {0, 0, 5, 5, pattern(5, 5, 8), false, 8}},
      {"LocalOverGlobal", 256, {0, 0, 5, 5, pattern(5, 5, 4), false, 4}},
  };
  for (const auto& c : cases) {
    // A second frame of another size and content, on a screen larger than either, so that a result
    // taken from the wrong frame or from the screen size fails.
    Frame second{0, 0, 2, 2, {0, 0, 0, 0}};
    EmbeddedBytes embedded(makeGif(20, 20, c.globalColors, {c.frame, second}));
    auto& image = embedded.result;
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message();
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(c.frame.width)) << c.name;
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(c.frame.height)) << c.name;
    EXPECT_EQ(unpacked(*image), c.frame.pixels) << c.name;
    const int entries = c.frame.localColors ? c.frame.localColors : c.globalColors;
    ASSERT_EQ(image->palette.size(), 3u * static_cast<std::size_t>(entries)) << c.name;
    // Byte 3 of the palette is the red of entry 1, so it is 3 for the global table and 4 for a
    // local one.
    const int shade = c.frame.localColors ? 1 : 0;
    EXPECT_EQ(static_cast<std::uint8_t>(image->palette[3]), 3 + shade) << c.name;
    EXPECT_TRUE(image->colorKeyMask.empty()) << c.name;
  }
}

TEST(GifEmbed, PaletteImageWithTheSmallestDepthAndTheTransparentColourAsColourKey) {
  // Depth 3 is not used: a table of 8 entries goes to 4 bits and one of 32 to 8. The width of 11
  // leaves padding bits at the row ends for the depths below 8.
  struct Case {
    int entries, depth;
  } cases[] = {{2, 1}, {4, 2}, {8, 4}, {16, 4}, {32, 8}, {256, 8}};
  for (const auto& c : cases) {
    Frame frame{0, 0, 11, 3, pattern(11, 3, c.entries)};
    frame.transparent = c.entries - 1;
    EmbeddedBytes embedded(makeGif(11, 3, c.entries, {frame}));
    auto& image = embedded.result;
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(image->colorSpace, ImageColorSpace::Indexed);
    EXPECT_EQ(image->bitsPerComponent, c.depth) << c.entries;
    EXPECT_EQ(image->colors, 1);
    EXPECT_EQ(image->palette.size(), 3u * static_cast<std::size_t>(c.entries));
    // The mask is a range, lowest and highest index, so a single transparent colour appears twice.
    EXPECT_EQ(image->colorKeyMask, (std::vector<int>{c.entries - 1, c.entries - 1}));
    EXPECT_FALSE(image->softMask);
    EXPECT_EQ(unpacked(*image), frame.pixels) << c.entries;
  }

  Frame frame{0, 0, 4, 4, pattern(4, 4, 4)};
  frame.transparent = 9;  // outside the table: nothing is transparent
  EmbeddedBytes embedded(makeGif(4, 4, 4, {frame}));
  ASSERT_TRUE(embedded.result.has_value());
  EXPECT_TRUE(embedded.result->colorKeyMask.empty());
}

// One pixel, no global and no local colour table (the encoder would not write this).
const std::string kNoColourTable(
    "GIF87a\x01\0\x01\0\0\0\0"
    "\x2c\0\0\0\0\x01\0\x01\0\0"
    "\x02\x02\x44\x01\0\x3b",
    29);

TEST(GifEmbed, RefusesWhatCannotBeDecoded) {
  // Global table and frame descriptor end at bytes 25 and 35 of this file, which places the cuts:
  // 12 is one byte short of the screen descriptor, 20 lies in the table, 25 right behind it and 30
  // in the frame descriptor.
  const std::string good = makeGif(8, 8, 4, {{0, 0, 8, 8, pattern(8, 8, 4)}});
  const std::string noImage = makeGif(8, 8, 4, {});
  // Screen descriptor (13 bytes), global table of 4 entries (12), frame descriptor (10).
  struct {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"FrameDataCut", good.substr(0, good.size() - 12), "gif: Failed to read from given file"},
      {"OnlySignature", good.substr(0, 6), "gif: unexpected EOF"},
      {"CutInScreenDescriptor", good.substr(0, 12), "gif: unexpected EOF"},
      {"CutInGlobalTable", good.substr(0, 20), "gif: unexpected EOF"},
      {"CutInFrameDescriptor", good.substr(0, 30), "gif: unexpected EOF"},
      {"CutBeforeFrame", good.substr(0, 25), "gif: unexpected EOF"},
      {"NoImage", noImage, "gif: no image in file"},
      {"NoColourTable", kNoColourTable, "gif: no color table"},
      {"EmptyFrame", makeGif(8, 8, 2, {{0, 0, 0, 0, {}}}), "gif: frame has no pixels"},
  };
  for (const auto& c : cases) {
    auto image = EmbeddedBytes(c.file).result;
    ASSERT_FALSE(image.has_value()) << c.name;
    EXPECT_EQ(image.error().message(), c.error) << c.name;
  }
  // The reader's own messages reach the caller.
  auto header = readGifHeader(ImageSource("PNG89a" + good.substr(6)));
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().message(), "gif: Data is not in GIF format");
}

}  // namespace
