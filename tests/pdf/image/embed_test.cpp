#include "pdf/image/embed.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/pdf/image/test_images.hpp"

using kest::pdf::image::ImageColorSpace;
using kest::testutil::EmbeddedBytes;

namespace {

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A little-endian TIFF header pointing at a directory of `entries` entries at offset 8.
std::string tiff(int entries, std::size_t cut = std::string::npos) {
  std::string file = std::string("II*\0", 4) + le32(8) + std::string{static_cast<char>(entries), '\0'} +
                     std::string(12 * static_cast<std::size_t>(entries), '\0') + le32(0);
  return file.substr(0, cut);
}

std::string webp(std::string_view kind, std::string_view start, std::size_t total) {
  std::string file = "RIFF" + le32(static_cast<std::uint32_t>(total - 8)) + "WEBP" + std::string(kind) + le32(100);
  file += start;
  file.resize(total, '\0');
  return file;
}

struct Case {
  const char* name;
  std::string file;
  std::string error;  // empty: accepted
};

// Cases show by name in test lists, not as a dump of their bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EmbedImageTest : public ::testing::TestWithParam<Case> {};

TEST_P(EmbedImageTest, RecognisesByFirstBytes) {
  auto image = EmbeddedBytes(GetParam().file).result;
  if (GetParam().error.empty()) {
    EXPECT_TRUE(image.has_value()) << image.error().message();
  } else {
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), GetParam().error);
  }
}

const std::string kPng =
    kest::testutil::pngFile(kest::testutil::ihdrData(1, 1, 8, 0),
                            {kest::testutil::pngChunk("IDAT", "x"), kest::testutil::pngChunk("IEND", "")});

INSTANTIATE_TEST_SUITE_P(
    Table, EmbedImageTest,
    ::testing::Values(
        Case{"Png", kPng, ""}, Case{"Empty", "", "image: unknown format"},
        Case{"OneByte", "\xFF", "image: unknown format"}, Case{"JpegOpeningOnly", "\xFF\xD8", "unexpected EOF"},
        Case{"PngSignatureMangled", "\x89PNG\n\x1a\n" + kPng.substr(8), "image: unknown format"},
        Case{"GifOpeningOnly", "GIF89a", "gif: unexpected EOF"},
        Case{"GifOtherVersionLetter", "GIF87b\x01\x00\x01\x00", "image: unknown format"},
        Case{"Bmp", "BM>\x04\0\0\0\0\0\0>\0", "image: unknown format"},
        Case{"TiffLittleEndian", tiff(2), "Image format tiff is not supported"},
        Case{"TiffBigEndian", std::string("MM\0*\0\0\0\x08\0\0", 10), "Image format tiff is not supported"},
        Case{"TiffHeaderCut", tiff(2, 6), "unexpected EOF"}, Case{"TiffDirectoryCut", tiff(2, 20), "unexpected EOF"},
        Case{"TiffBadDirectoryOffset", std::string("II*\0\x04\0\0\0", 8), "tiff: invalid format: bad directory offset"},
        Case{"BigTiff", std::string("II+\0\x08\0\0\0\xff\xff\xff\xff\0\0\0\0", 16), "image: unknown format"},
        Case{"WebpLossy", webp("VP8 ", std::string("\0\0\0\x9d\x01\x2a", 6), 48), "Image format webp is not supported"},
        Case{"WebpLossless", webp("VP8L", "\x2f", 40), "Image format webp is not supported"},
        Case{"WebpExtended", webp("VP8X", "", 40), "Image format webp is not supported"},
        Case{"WebpCut", webp("VP8 ", std::string("\0\0\0\x9d\x01\x2a", 6), 26), "unexpected EOF"},
        Case{"WebpOpeningOnly", std::string("RIFF\0\0\0\0WEBPVP8", 15), "unexpected EOF"},
        Case{"WebpBadStartCode", webp("VP8 ", std::string("\0\0\0\x11\x22\x33", 6), 48), "webp: invalid format"},
        Case{"WebpUnknownChunk", webp("VP8Q", "", 48), "webp: invalid format"},
        Case{"RiffOfOtherKind", "RIFF\0\0\0\0WAVEfmt ", "image: unknown format"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EmbedImage, ContentDecidesTheKind) {
  auto png = EmbeddedBytes(kPng).result;
  ASSERT_TRUE(png.has_value());
  EXPECT_FALSE(png->dct);
  EXPECT_EQ(png->colorSpace, ImageColorSpace::Gray);
}

}  // namespace
