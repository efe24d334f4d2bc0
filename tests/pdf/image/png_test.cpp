/*
 * Checks the PNG header reader and the embedding of PNG images, with files put together chunk by
 * chunk so that any field, order, length or checksum can be wrong. Header cases compare one
 * string, either "accepted" or the refusal. Embedding takes two paths: without alpha the IDAT data
 * is passed on as it stands, while with alpha the rows are inflated, split into colour and alpha
 * and compressed again. For the second path alphaRows makes the input and splitRows works out the
 * expected halves independently.
 */
#include "pdf/image/png.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <random>

#include "base/deflate.hpp"
#include "tests/pdf/image/test_images.hpp"

using kest::pdf::image::ImageColorSpace;
using kest::pdf::image::ImageSource;
using kest::pdf::image::readPngHeader;
using kest::testutil::be32;
using kest::testutil::bytesOf;
using kest::testutil::EmbeddedBytes;
using kest::testutil::ihdrData;
using kest::testutil::inflated;
using kest::testutil::kSignature;
using kest::testutil::pngChunk;
using kest::testutil::pngFile;
using kest::testutil::zlib;

namespace {

const std::string kIend = pngChunk("IEND", "");
const std::string kIdat = pngChunk("IDAT", "\x78\x9c\x63\x00\x00\x00\x01\x00\x01");
// Three bytes for each entry, all alike. The count is not limited here, so that tests can build
// tables of illegal size.
std::string plte(int entries) { return pngChunk("PLTE", std::string(3 * static_cast<std::size_t>(entries), '\x40')); }

// The file planned and embedded as img2pdf does it: its properties or its refusal (the
// streams read from the file's bytes, which are gone after this).
kest::base::Result<kest::pdf::image::EmbeddedImage> embedPng(const std::string& file) {
  return EmbeddedBytes(file).result;
}

// Folds both outcomes into one string, so that a single comparison covers acceptance and the exact
// refusal.
std::string refusal(const std::string& file) {
  auto header = readPngHeader(ImageSource(file));
  return header ? std::string("accepted") : header.error().message();
}

struct HeaderCase {
  const char* name;
  std::string file;
  std::string result;  // "accepted" or the refusal
};

// Cases show by name in test lists, not as a dump of their bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class PngHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PngHeaderTest, AcceptsOrRefusesTheOpening) { EXPECT_EQ(refusal(GetParam().file), GetParam().result); }

std::string withBadIhdrChecksum() {
  std::string file = pngFile(ihdrData(4, 4, 8, 0), {kIdat, kIend});
  // The signature takes 8 bytes, then IHDR has 4 of length, 4 of type and 13 of data, so byte 29
  // is the first of its checksum. Flipping one bit leaves all the fields valid and only the
  // checksum wrong.
  file[29] ^= 1;
  return file;
}

// The pieces written as be32(1) + "tEXtx" + be32(0) are chunks with one data byte and a wrong
// checksum. The same piece is harmless in a grey image and refused before the PLTE of a palette
// image. The palette limits come from two sides: 257 entries exceed the format's 256, and 3
// entries exceed the 2 that a depth of 1 can address, while 3 entries at depth 4 are merely fewer
// than possible. Byte 25 lies within the IHDR data, which spans bytes 16 to 28.
INSTANTIATE_TEST_SUITE_P(
    Table, PngHeaderTest,
    ::testing::Values(
        HeaderCase{"Grey", pngFile(ihdrData(4, 4, 8, 0), {kIdat, kIend}), "accepted"},
        HeaderCase{"OnlySignature", kSignature, "unexpected EOF"},
        HeaderCase{"EndsInsideIhdr", pngFile(ihdrData(4, 4, 8, 0), {}).substr(0, 25), "unexpected EOF"},
        HeaderCase{"FirstChunkNotIhdr",
                   kSignature + pngChunk("CgBI", "\x50\x00\x20\x06") + pngChunk("IHDR", ihdrData(4, 4, 8, 6)),
                   "png: invalid format: first chunk is not IHDR"},
        HeaderCase{"IhdrOfTwelveBytes", kSignature + pngChunk("IHDR", ihdrData(4, 4, 8, 0).substr(0, 12)) + kIend,
                   "png: invalid format: bad IHDR length"},
        HeaderCase{"IhdrChecksum", withBadIhdrChecksum(), "png: invalid format: invalid checksum"},
        HeaderCase{"ZeroWidth", pngFile(ihdrData(0, 4, 8, 0), {kIdat, kIend}),
                   "png: invalid format: invalid image size"},
        HeaderCase{"ZeroHeight", pngFile(ihdrData(4, 0, 8, 0), {kIdat, kIend}),
                   "png: invalid format: invalid image size"},
        HeaderCase{"WidthAbove2To31", pngFile(ihdrData(0x80000000u, 4, 8, 0), {kIdat, kIend}),
                   "png: invalid format: invalid image size"},
        HeaderCase{"CompressionMethod", pngFile(ihdrData(4, 4, 8, 0, 0, 1), {kIdat, kIend}),
                   "png: unsupported feature: compression method 1"},
        HeaderCase{"FilterMethod", pngFile(ihdrData(4, 4, 8, 0, 0, 0, 2), {kIdat, kIend}),
                   "png: unsupported feature: filter method 2"},
        HeaderCase{"InterlaceMethod2", pngFile(ihdrData(4, 4, 8, 0, 2), {kIdat, kIend}),
                   "png: unsupported feature: interlace method 2"},
        // Checksums after IHDR are the header reader's business only for a palette image's chunks up to PLTE.
        HeaderCase{"LaterChecksumsOfGreyIgnored",
                   pngFile(ihdrData(4, 4, 8, 0), {be32(1) + "tEXtx" + be32(0), kIdat, kIend}), "accepted"},
        HeaderCase{"Palette", pngFile(ihdrData(4, 4, 8, 3), {pngChunk("gAMA", be32(45455)), plte(256), kIdat, kIend}),
                   "accepted"},
        HeaderCase{"PaletteChecksumBeforePlte",
                   pngFile(ihdrData(4, 4, 8, 3), {be32(1) + "tEXtx" + be32(0), plte(2), kIdat, kIend}),
                   "png: invalid format: invalid checksum"},
        HeaderCase{"TrnsBeforePlte", pngFile(ihdrData(4, 4, 8, 3), {pngChunk("tRNS", "\0"), plte(2), kIdat, kIend}),
                   "png: invalid format: chunk out of order"},
        HeaderCase{"IdatBeforePlte", pngFile(ihdrData(4, 4, 8, 3), {kIdat, plte(2), kIend}),
                   "png: invalid format: chunk out of order"},
        HeaderCase{"NoPlteAtAll", pngFile(ihdrData(4, 4, 8, 3), {kIend}), "png: invalid format: missing PLTE chunk"},
        HeaderCase{"EndsBeforePlte", pngFile(ihdrData(4, 4, 8, 3), {pngChunk("gAMA", be32(45455))}), "unexpected EOF"},
        HeaderCase{"PlteNotMultipleOf3", pngFile(ihdrData(4, 4, 8, 3), {pngChunk("PLTE", "abcd"), kIdat, kIend}),
                   "png: invalid format: bad PLTE length"},
        HeaderCase{"PlteEmpty", pngFile(ihdrData(4, 4, 8, 3), {pngChunk("PLTE", ""), kIdat, kIend}),
                   "png: invalid format: bad PLTE length"},
        HeaderCase{"Plte257", pngFile(ihdrData(4, 4, 8, 3), {plte(257), kIdat, kIend}),
                   "png: invalid format: bad PLTE length"},
        HeaderCase{"PlteBeyondDepth", pngFile(ihdrData(4, 4, 1, 3), {plte(3), kIdat, kIend}),
                   "png: invalid format: bad PLTE length"},
        HeaderCase{"PlteFewerThanDepth", pngFile(ihdrData(4, 4, 4, 3), {plte(3), kIdat, kIend}), "accepted"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PngHeader, DepthAndColourTypePairs) {
  const std::vector<std::pair<int, std::vector<int>>> allowed = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  // Includes types and depths that the format does not define, to show that they are refused with
  // the same message as a bad pairing.
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
    for (int depth : {0, 1, 2, 3, 4, 8, 16, 99}) {
      // Stays false for a colour type that is missing from the table.
      bool ok = false;
      for (const auto& [t, depths] : allowed)
        if (t == type) ok = std::find(depths.begin(), depths.end(), depth) != depths.end();
      // A palette is always supplied, so type 3 does not fail for want of one. Two entries fit
      // even depth 1.
      const std::string file = pngFile(ihdrData(4, 4, depth, type), {plte(2), kIdat, kIend});
      const std::string expected =
          ok ? "accepted"
             : "png: invalid format: bit depth " + std::to_string(depth) + " with color type " + std::to_string(type);
      EXPECT_EQ(refusal(file), expected) << "depth " << depth << " type " << type;
    }
  }
}

// The third case is both 16-bit and interlaced and must report the depth, which fixes the order of
// the two checks. The 8-bit and 1-bit cases show that interlacing is refused on its own as well.
TEST(PngEmbed, RefusesSixteenBitBeforeInterlacing) {
  struct {
    std::string ihdr, error;
  } cases[] = {
      {ihdrData(4, 4, 16, 0), "16-bit depth not supported"},    {ihdrData(4, 4, 16, 6), "16-bit depth not supported"},
      {ihdrData(4, 4, 16, 2, 1), "16-bit depth not supported"}, {ihdrData(4, 4, 8, 2, 1), "Interlacing not supported"},
      {ihdrData(4, 4, 1, 0, 1), "Interlacing not supported"},
  };
  for (const auto& c : cases) {
    auto image = embedPng(pngFile(c.ihdr, {kIdat, kIend}));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), c.error);
  }
}

TEST(PngEmbed, ImageDataWithoutAlphaIsTheConcatenatedIdatData) {
  struct Case {
    int depth, type;
    ImageColorSpace space;
    int colors;
  } cases[] = {
      {1, 0, ImageColorSpace::Gray, 1}, {4, 0, ImageColorSpace::Gray, 1},    {8, 0, ImageColorSpace::Gray, 1},
      {8, 2, ImageColorSpace::RGB, 3},  {2, 3, ImageColorSpace::Indexed, 1}, {8, 3, ImageColorSpace::Indexed, 1},
  };
  // Three entries, few enough for the 2-bit case. Every file gets this palette, but only the
  // images of type 3 may report it.
  const std::string palette = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
  for (const auto& c : cases) {
    // Not valid compressed data: it is neither inflated nor checked.
    EmbeddedBytes embedded(pngFile(ihdrData(7, 3, c.depth, c.type),
                                   {pngChunk("PLTE", palette), pngChunk("IDAT", "first"), pngChunk("tEXt", "a\0b"),
                                    pngChunk("IDAT", "-second"), kIend, pngChunk("IDAT", "after end")}));
    auto& image = embedded.result;
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(image->width, 7u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->colorSpace, c.space);
    EXPECT_EQ(image->bitsPerComponent, c.depth);
    EXPECT_EQ(image->colors, c.colors);
    EXPECT_FALSE(image->dct);
    // The two IDAT chunks are joined across the tEXt chunk between them, and the one behind IEND
    // is left out.
    EXPECT_EQ(bytesOf(*image->data), "first-second");
    EXPECT_FALSE(image->softMask);
    EXPECT_EQ(image->palette, c.type == 3 ? palette : "");
  }
}

// The walk over the chunks stops at any chunk of length zero, not at IEND by name: here an empty
// tEXt ends it, so "two" is never reached and the missing IEND does no harm.
TEST(PngEmbed, ChunkWalkEndsAtZeroLengthChunkAndNeedsAnEnd) {
  const std::string ihdr = ihdrData(2, 2, 8, 0);
  EmbeddedBytes embedded(pngFile(ihdr, {pngChunk("IDAT", "one"), pngChunk("tEXt", ""), pngChunk("IDAT", "two")}));
  ASSERT_TRUE(embedded.result.has_value());
  EXPECT_EQ(bytesOf(*embedded.result->data), "one");

  // Checksums after IHDR are not verified.
  std::string badCrc = pngFile(ihdr, {pngChunk("IDAT", "one"), kIend});
  // The IEND chunk takes 12 bytes, so the 13th from the end is the last checksum byte of the IDAT
  // chunk.
  badCrc[badCrc.size() - 13] ^= 0x55;
  ASSERT_TRUE(embedPng(badCrc).has_value());

  // The cut positions add up from the parts: 33 bytes of signature and IHDR, 8 of length and type,
  // 3 of data, then the checksum. Without a closing empty chunk the walk runs into the end of the
  // file.
  const std::string cutShort[] = {
      pngFile(ihdr, {pngChunk("IDAT", "one")}),  // no IEND
      pngFile(ihdr, {pngChunk("IDAT", "one")}).substr(0, 33 + 8 + 2),  // inside the data
      pngFile(ihdr, {pngChunk("IDAT", "one")}).substr(0, 33 + 8 + 3 + 2),  // inside the checksum
      pngFile(ihdr, {}) + "\0\0\0",  // inside a length
  };
  for (const auto& file : cutShort) {
    auto refused = embedPng(file);
    ASSERT_FALSE(refused.has_value());
    // This text comes from the walk during embedding; the header reader words the same condition
    // as "unexpected EOF".
    EXPECT_EQ(refused.error().message(), "EOF");
  }
}

// The mask holds a lowest and a highest value for each component. Grey and RGB transparency is
// stored as two bytes per sample, of which the low one counts at these depths: 01 7f gives 0x7f
// twice. For a palette there is one alpha byte per entry, and the mask names only one index, so ff
// 80 00 00 gives entry 2 although entry 3 is transparent too.
TEST(PngEmbed, TransparencyChunkGivesColourKeyMask) {
  struct Case {
    int depth, type;
    std::string trns;
    std::vector<int> mask;
  } cases[] = {
      {8, 0, std::string("\x01\x7f", 2), {0x7f, 0x7f}},
      {4, 0, std::string("\0\x0c", 2), {12, 12}},
      {8, 2, std::string("\x01\x10\x02\x20\x03\x30", 6), {0x10, 0x10, 0x20, 0x20, 0x30, 0x30}},
      {8, 3, std::string("\xff\x80\0\0", 4), {2, 2}},  // the first entry with alpha 0
      {8, 3, std::string("\xff\x80", 2), {}},  // partial transparency alone: no mask
  };
  for (const auto& c : cases) {
    auto image = embedPng(
        pngFile(ihdrData(2, 2, c.depth, c.type), {plte(4), pngChunk("tRNS", c.trns), pngChunk("IDAT", "x"), kIend}));
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(image->colorKeyMask, c.mask) << "type " << c.type;
  }
  // Each chunk is one byte short: grey needs 2 bytes and RGB needs 6.
  for (auto [type, trns, error] :
       {std::tuple{0, "\x01", "png: invalid format: tRNS chunk too short for a grey image"},
        std::tuple{2, "\x01\x02\x03\x04\x05", "png: invalid format: tRNS chunk too short for an RGB image"}}) {
    auto image = embedPng(pngFile(ihdrData(2, 2, 8, type), {pngChunk("tRNS", trns), pngChunk("IDAT", "x"), kIend}));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), error);
  }
}

// Rows of RGBA (or grey+alpha) pixels with a filter byte each.
std::string alphaRows(std::uint32_t width, std::uint32_t height, int bytesPerPixel, unsigned seed) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Cycles through the five PNG filter types. The bytes after it are arbitrary and stand for
    // rows that are already filtered, since the split never undoes a filter.
    rows += static_cast<char>(y % 5);
    // About one byte in seven is random and the others rise slowly along the row, so the data
    // compresses without being trivial.
    for (std::uint32_t i = 0; i < width * static_cast<std::uint32_t>(bytesPerPixel); ++i)
      rows += static_cast<char>(random() % 7 == 0 ? random() : i / 16);
  }
  return rows;
}

// What the split must give: colour rows and alpha rows, each led by the row's filter byte.
std::pair<std::string, std::string> splitRows(const std::string& rows, std::uint32_t width, int bytesPerPixel) {
  // Keeping the filter byte for both halves is sound because PNG filters refer to the same channel
  // of the neighbouring pixel. Once alpha is taken out, that byte is still the left or upper
  // neighbour within its own half. The rows must have a whole number of row lengths, or the inner
  // loop would read past the end.
  std::string colour, alpha;
  const std::size_t rowLength = 1 + std::size_t{width} * static_cast<std::size_t>(bytesPerPixel);
  for (std::size_t row = 0; row < rows.size(); row += rowLength) {
    colour += rows[row];
    alpha += rows[row];
    // Counting from 1 skips the filter byte, so alpha sits at the multiples of the pixel size: for
    // RGBA, bytes 1 to 3 are colour and 4 is alpha.
    for (std::size_t i = 1; i < rowLength; ++i)
      (i % static_cast<std::size_t>(bytesPerPixel) == 0 ? alpha : colour) += rows[row + i];
  }
  return {colour, alpha};
}

// IDAT chunks of at most `pieceSize` bytes.
std::string idatChunks(const std::string& data, std::size_t pieceSize) {
  std::string chunks;
  // The last piece may be shorter, and empty data gives no chunk at all.
  for (std::size_t at = 0; at < data.size(); at += pieceSize) chunks += pngChunk("IDAT", data.substr(at, pieceSize));
  return chunks;
}

TEST(PngEmbed, AlphaIsSplitOffAndBothPartsRecompressedAtLevelOne) {
  // The piece sizes vary how the compressed stream is cut: one byte per chunk, a few bytes, 8192
  // bytes, and a size larger than the whole stream. The results must not depend on where the
  // chunks end.
  struct Case {
    std::uint32_t width, height;
    int type;
    std::size_t idatPiece;
  } cases[] = {{3, 2, 6, 1}, {5, 4, 4, 7}, {700, 90, 6, 8192}, {1500, 3, 4, 100000}};
  for (const auto& c : cases) {
    const int bpp = c.type == 6 ? 4 : 2;
    const std::string rows = alphaRows(c.width, c.height, bpp, c.width);
    // The IDAT chunks come as one ready-made string, so they are appended after the signature and
    // IHDR instead of being passed to pngFile.
    const std::string file =
        pngFile(ihdrData(c.width, c.height, 8, c.type), {}) + idatChunks(zlib(rows, 9), c.idatPiece) + kIend;
    EmbeddedBytes embedded(file);
    auto& image = embedded.result;
    ASSERT_TRUE(image.has_value()) << image.error().message();
    auto [colour, alpha] = splitRows(rows, c.width, bpp);
    EXPECT_EQ(image->colorSpace, c.type == 6 ? ImageColorSpace::RGB : ImageColorSpace::Gray);
    EXPECT_EQ(image->colors, c.type == 6 ? 3 : 1);
    EXPECT_EQ(image->bitsPerComponent, 8);
    // The split rows, whatever the compressor made of them.
    EXPECT_EQ(inflated(bytesOf(*image->data)), colour) << c.width;
    // Must stop the test on failure, because the next line dereferences the mask.
    ASSERT_TRUE(image->softMask);
    EXPECT_EQ(inflated(bytesOf(*image->softMask)), alpha) << c.width;
  }
}

// The data holds three rows but the header declares a height of 2.
TEST(PngEmbed, AlphaDataBeyondTheImageIsIgnored) {
  const std::string rows = alphaRows(4, 3, 4, 1);
  EmbeddedBytes embedded(pngFile(ihdrData(4, 2, 8, 6), {pngChunk("IDAT", zlib(rows, 6)), kIend}));
  auto& image = embedded.result;
  ASSERT_TRUE(image.has_value()) << image.error().message();
  // A row is 1 + 4 * 4 = 17 bytes, so 34 of the 51 bytes belong to the image.
  EXPECT_EQ(inflated(bytesOf(*image->data)), splitRows(rows.substr(0, 2 * 17), 4, 4).first);
}

TEST(PngEmbed, AlphaDataThatDoesNotServeIsRefused) {
  const std::string rows = alphaRows(4, 3, 4, 2);
  const std::string whole = zlib(rows, 6);
  // The first stream is intact but inflates to 50 bytes where 51 are needed. The third yields all
  // the rows and is still refused, because its closing checksum is incomplete: having enough
  // pixels does not suffice when the stream ends early. The last two messages are zlib's own and
  // are passed through unchanged.
  struct {
    std::string idat, error;
  } cases[] = {
      {zlib(rows.substr(0, rows.size() - 1), 6), "png: invalid format: not enough image data"},
      {"", "png: invalid format: not enough image data"},
      {whole.substr(0, whole.size() - 2), "png: invalid format: image data ends early"},  // checksum cut off
      {"\x12\x34" + whole.substr(2), "incorrect header check"},
      {whole.substr(0, whole.size() - 1) + "\x01", "incorrect data check"},
  };
  for (const auto& c : cases) {
    auto image = embedPng(pngFile(ihdrData(4, 3, 8, 6), {pngChunk("IDAT", c.idat), kIend}));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), c.error);
  }
}

TEST(PngEmbed, AlphaDataIsReadOnlyALittlePastTheLastRow) {
  // One RGBA pixel, then the stream goes on: first with rows that inflate to much more,
  // then with endless empty blocks that inflate to nothing. Neither is read to its end:
  // what follows the allowance is not even valid.
  const std::string row("\0\x10\x20\x30\x40", 5);
  // The pixel row is followed by 64 MiB of further output. Dropping the last 4 bytes in the case
  // below removes the checksum, so a reader that went on to the end would meet the 0xff bytes and
  // fail.
  const std::string more = zlib(row + std::string(std::size_t{64} << 20, '\x01'), 1);
  // Empty fixed-Huffman blocks, not final: 10 bits each, four to five bytes.
  std::string emptyBlocks;
  // Five bytes are 40 bits, which makes four blocks, and the pattern repeats at a byte boundary.
  // The loop gives 200000 bytes of input that produce no output, so a limit on output alone would
  // not stop the reader here.
  for (int i = 0; i < 40000; ++i) emptyBlocks += std::string("\x02\x08\x20\x80\x00", 5);
  // A zlib header, then a stored block that is not marked final: length 5 and its complement,
  // followed by the row as it is. A stored block ends on a byte boundary, which is where the empty
  // blocks must begin.
  const std::string storedRow = std::string("\x78\x01\x00\x05\x00\xfa\xff", 7) + row;
  const std::string cases[] = {
      more.substr(0, more.size() - 4) + std::string(100000, '\xff'),
      storedRow + emptyBlocks + std::string(100000, '\xff'),
  };
  for (const std::string& idat : cases) {
    EmbeddedBytes embedded(pngFile(ihdrData(1, 1, 8, 6), {pngChunk("IDAT", idat), kIend}));
    auto& image = embedded.result;
    ASSERT_TRUE(image.has_value()) << image.error().message();
    // Colour keeps the filter byte and three samples; the alpha part below has the same filter
    // byte and the one alpha value.
    EXPECT_EQ(inflated(bytesOf(*image->data)), std::string("\0\x10\x20\x30", 4));
    EXPECT_EQ(inflated(bytesOf(*image->softMask)), std::string("\0\x40", 2));
  }
}

}  // namespace
