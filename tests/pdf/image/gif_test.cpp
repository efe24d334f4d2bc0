#include "pdf/image/gif.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

using kest::pdf::image::decodeGifFirstFrame;
using kest::pdf::image::embedGif;
using kest::pdf::image::ImageColorSpace;

namespace {

int appendToString(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  return count;
}

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, in display order
  bool interlace = false;
  int localColors = 0;  // entries of a local table; 0: none
  int transparent = -1;
};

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
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = globalColors ? makeMap(globalColors, 0) : nullptr;
  EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global);
  for (const Frame& f : frames) {
    if (f.transparent >= 0) {
      GraphicsControlBlock control{0, false, 0, f.transparent};
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    ColorMapObject* local = f.localColors ? makeMap(f.localColors, 1) : nullptr;
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
    std::vector<int> order;
    if (f.interlace) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> row(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      EGifPutLine(gif, row.data(), f.width);
    }
    GifFreeMapObject(local);
    // The encoder keeps its own copy of a local table and does not free it on close.
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  return out;
}

std::vector<std::uint8_t> pattern(int width, int height, int colors) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.push_back(static_cast<std::uint8_t>((i * 5 + i / width) % colors));
  return pixels;
}

TEST(GifDecode, FirstFrameAtItsOwnSizeWithItsColourTable) {
  struct Case {
    const char* name;
    int globalColors;
    Frame frame;
  } cases[] = {
      {"Plain", 4, {0, 0, 7, 5, pattern(7, 5, 4)}},
      {"Interlaced", 16, {0, 0, 6, 19, pattern(6, 19, 16), true}},
      {"SmallerThanScreen", 2, {3, 2, 4, 3, pattern(4, 3, 2)}},
      {"LocalTableOnly", 0, {0, 0, 5, 5, pattern(5, 5, 8), false, 8}},
      {"LocalOverGlobal", 256, {0, 0, 5, 5, pattern(5, 5, 4), false, 4}},
  };
  for (const auto& c : cases) {
    Frame second{0, 0, 2, 2, {0, 0, 0, 0}};
    auto image = decodeGifFirstFrame(makeGif(20, 20, c.globalColors, {c.frame, second}));
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message();
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(c.frame.width)) << c.name;
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(c.frame.height)) << c.name;
    EXPECT_EQ(image->pixels, c.frame.pixels) << c.name;
    const int entries = c.frame.localColors ? c.frame.localColors : c.globalColors;
    ASSERT_EQ(image->palette.size(), 3u * static_cast<std::size_t>(entries)) << c.name;
    const int shade = c.frame.localColors ? 1 : 0;
    EXPECT_EQ(static_cast<std::uint8_t>(image->palette[3]), 3 + shade) << c.name;
    EXPECT_TRUE(image->alpha.empty()) << c.name;
  }
}

TEST(GifDecode, TransparentColourGetsAlphaZero) {
  Frame frame{0, 0, 4, 4, pattern(4, 4, 4)};
  frame.transparent = 2;
  auto image = decodeGifFirstFrame(makeGif(4, 4, 4, {frame}));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->alpha, std::string("\xff\xff\0", 3));

  frame.transparent = 9;  // outside the table: nothing is transparent
  image = decodeGifFirstFrame(makeGif(4, 4, 4, {frame}));
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(image->alpha.empty());
}

// One pixel, no global and no local colour table (the encoder would not write this).
const std::string kNoColourTable("GIF87a\x01\0\x01\0\0\0\0"
                                 "\x2c\0\0\0\0\x01\0\x01\0\0"
                                 "\x02\x02\x44\x01\0\x3b",
                                 29);

TEST(GifDecode, RefusesWhatCannotBeDecoded) {
  const std::string good = makeGif(8, 8, 4, {{0, 0, 8, 8, pattern(8, 8, 4)}});
  const std::string noImage = makeGif(8, 8, 4, {});
  struct {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"Truncated", good.substr(0, good.size() - 12), "gif: Failed to read from given file"},
      {"OnlyHeader", good.substr(0, 6), "gif: No screen descriptor detected"},
      {"NotGif", "PNG89a" + good.substr(6), "gif: Data is not in GIF format"},
      {"NoImage", noImage, "gif: no image in file"},
      {"NoColourTable", kNoColourTable, "gif: no color table"},
      {"EmptyFrame", makeGif(8, 8, 2, {{0, 0, 0, 0, {}}}), "gif: frame has no pixels"},
  };
  for (const auto& c : cases) {
    auto image = decodeGifFirstFrame(c.file);
    ASSERT_FALSE(image.has_value()) << c.name;
    EXPECT_EQ(image.error().message(), c.error) << c.name;
  }
}

TEST(GifEmbed, BecomesAPaletteImageWithColourKeyForTheTransparentColour) {
  Frame frame{0, 0, 9, 3, pattern(9, 3, 16)};
  frame.transparent = 5;
  auto image = embedGif(makeGif(9, 3, 16, {frame}));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->colorSpace, ImageColorSpace::Indexed);
  EXPECT_EQ(image->bitsPerComponent, 4);
  EXPECT_EQ(image->width, 9u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->palette.size(), 48u);
  EXPECT_EQ(image->colorKeyMask, (std::vector<int>{5, 5}));
  EXPECT_FALSE(image->softMask);
}

}  // namespace
