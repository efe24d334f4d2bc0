/*
 * Checks which bytes are accepted as an image and with what message others are refused, then that
 * a file which changes along the way is noticed. The first part feeds a table of small files, some
 * put together by the header builders, through EmbeddedBytes. The second works on a real file in
 * the scratch directory and takes it through planning, embedding and writing. It makes the change
 * at two points: between planning and embedding with the file opened anew, and between embedding
 * and writing with the same open file.
 */
#include "pdf/image/embed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "base/file_input.hpp"
#include "base/paths.hpp"
#include "tests/file_contents.hpp"
#include "tests/pdf/image/test_images.hpp"
#include "tests/scratch_directory.hpp"

namespace fs = std::filesystem;
using kest::base::InputFile;
using kest::pdf::image::ImageColorSpace;
using kest::pdf::image::ImageSource;
using kest::testutil::EmbeddedBytes;

namespace {

// Lowest byte first whatever the host's byte order: le32(8) gives 08 00 00 00.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A little-endian TIFF header pointing at a directory of `entries` entries at offset 8.
std::string tiff(int entries, std::size_t cut = std::string::npos) {
  // The entry count takes two bytes and only the low one is set, so entries must stay below 256.
  // With two entries the file has 8 + 2 + 24 + 4 = 38 bytes: a cut at 6 falls inside the directory
  // offset, one at 20 inside the first 12-byte entry.
  std::string file = std::string("II*\0", 4) + le32(8) + std::string{static_cast<char>(entries), '\0'} +
                     std::string(12 * static_cast<std::size_t>(entries), '\0') + le32(0);
  return file.substr(0, cut);
}

// The RIFF size leaves out the first 8 bytes, so total must be at least 8. The chunk claims 100
// bytes whatever the real length is.
std::string webp(std::string_view kind, std::string_view start, std::size_t total) {
  std::string file = "RIFF" + le32(static_cast<std::uint32_t>(total - 8)) + "WEBP" + std::string(kind) + le32(100);
  file += start;
  // Pads with zeros or cuts. The headers take 20 bytes, so with a start of 6 bytes a total of 26
  // ends right after it, while 48 adds 22 zeros.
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
    // Must be an assertion that ends the test, because error() may only be asked of a result
    // without a value.
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), GetParam().error);
  }
}

// The image data is "x", which is no zlib stream: that this file is accepted shows that the pixels
// of a plain grey PNG are not decoded on embedding.
const std::string kPng =
    kest::testutil::pngFile(kest::testutil::ihdrData(1, 1, 8, 0),
                            {kest::testutil::pngChunk("IDAT", "x"), kest::testutil::pngChunk("IEND", "")});

// The message tells how far recognition got: "unknown format" when the opening bytes match
// nothing, "not supported" for a known kind that is refused, and "unexpected EOF" for a known kind
// cut short. The mangled PNG signature lacks its carriage return, as after a line ending
// conversion. Literals given with a length contain zero bytes, where a plain C string would end.
// The names become test names, so they must be unique and made of letters and digits.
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
  // Only the result outlives this statement, not the EmbeddedBytes it came from, so the test looks
  // at plain fields and leaves the data alone.
  auto png = EmbeddedBytes(kPng).result;
  ASSERT_TRUE(png.has_value());
  EXPECT_FALSE(png->dct);
  EXPECT_EQ(png->colorSpace, ImageColorSpace::Gray);
}

// An image file that changes after it was planned: opened anew for its page, it is
// refused whatever the change. Once embedded, only streams still to be copied from the
// file notice a change (and must); one replaced by name is still the file opened.
class ChangedFileTest : public kest::testutil::ScratchDirectoryTest {
 protected:
  enum class Change { Cut, Grown, Rewritten, Replaced };

  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next step looks at it.
  void put(const std::string& bytes) const { std::ofstream(path(), std::ios::binary) << bytes; }
  fs::path path() const { return dir_ / "image"; }

  void apply(Change change, const std::string& bytes) const {
    switch (change) {
      case Change::Cut: fs::resize_file(path(), bytes.size() - 1); break;
      case Change::Grown: std::ofstream(path(), std::ios::binary | std::ios::app) << "x"; break;
      case Change::Rewritten: {
        // The same bytes are written again, so size and content do not differ. The time is set a
        // second past the old one because a quick rewrite could otherwise end up with the same
        // time stamp.
        const auto modified = fs::last_write_time(path());
        put(bytes);
        fs::last_write_time(path(), modified + std::chrono::seconds(1));
        break;
      }
      case Change::Replaced:
        // The new file is complete before the rename puts it under the old name. A reader that
        // already holds the old file open goes on reading that one.
        std::ofstream(dir_ / "new", std::ios::binary) << bytes;
        fs::rename(dir_ / "new", path());
        break;
    }
  }
};

TEST_F(ChangedFileTest, AFileIsTakenOnlyAsItWasPlanned) {
  using kest::testutil::pngChunk;
  using kest::testutil::pngFile;
  struct Kind {
    const char* name;
    std::string bytes;
    bool readWhenWritten;  // its image data is copied from the file by the writer
  };
  // JPEG and plain PNG data are copied from the file when the document is written. The alpha PNG
  // and the GIF no longer need the file once they are embedded.
  const Kind kinds[] = {
      {"jpeg", kest::testutil::fileContents(KEST_TEST_DATA "/images/cmyk-2x2.jpg"), true},
      {"png", kPng, true},
      {"alpha png",
       pngFile(kest::testutil::ihdrData(1, 1, 8, 6),
               {pngChunk("IDAT", kest::testutil::zlib(std::string("\0\x10\x20\x30\x40", 5), 6)), pngChunk("IEND", "")}),
       false},
      {"gif",
       std::string("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02"
                   "D\x01\0;",
                   43),
       false},
  };
  const std::string changed = "image: file changed while it was read";
  for (const Kind& kind : kinds) {
    for (Change change : {Change::Cut, Change::Grown, Change::Rewritten, Change::Replaced}) {
      SCOPED_TRACE(std::string(kind.name) + ", change " + std::to_string(static_cast<int>(change)));
      const std::string name = kest::base::fromFsPath(path());
      // Restores the file, which the previous round left changed.
      put(kind.bytes);
      auto plan = kest::pdf::image::planImage(ImageSource(InputFile::open(name).value()));
      ASSERT_TRUE(plan.has_value()) << plan.error().message();
      apply(change, kind.bytes);
      // Opened a second time, so even a file replaced by one with the same bytes has to be told
      // from the one planned.
      auto refused = kest::pdf::image::embedImage(ImageSource(InputFile::open(name).value()), *plan, "");
      ASSERT_FALSE(refused.has_value()) << "changed before its page";
      EXPECT_EQ(refused.error().message(), changed);

#ifdef _WIN32  // a file open there is not replaced under its name
      if (change == Change::Replaced) continue;
#endif
      put(kind.bytes);
      // One open file serves planning, embedding and the copy, so a replacement under its name
      // does not touch what is read.
      const InputFile file = InputFile::open(name).value();
      const ImageSource source(file);
      plan = kest::pdf::image::planImage(source);
      ASSERT_TRUE(plan.has_value());
      auto image = kest::pdf::image::embedImage(source, *plan, "");
      ASSERT_TRUE(image.has_value()) << image.error().message();
      // This time the change comes after embedding, so only writeTo is left to notice it.
      apply(change, kind.bytes);
      kest::base::StringSink sink;
      auto written = image->data->writeTo(sink);
      // For example, a cut JPEG fails here, a cut GIF is still written, and a replaced JPEG is
      // copied from the old file that is still open.
      if (kind.readWhenWritten && change != Change::Replaced) {
        ASSERT_FALSE(written.has_value()) << "changed before its copy";
        EXPECT_EQ(written.error().message(), changed);
      } else {
        EXPECT_TRUE(written.has_value()) << written.error().message();
      }
    }
  }
}

}  // namespace
