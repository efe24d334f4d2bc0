#include "pdf/image/document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file_input.hpp"
#include "base/paths.hpp"
#include "pdf/image/png.hpp"
#include "tests/pdf/image/test_images.hpp"
#include "tests/scratch_directory.hpp"

namespace fs = std::filesystem;
using kest::pdf::image::EmbeddedImage;
using kest::pdf::image::ImageColorSpace;
using kest::pdf::image::ImageDocument;
using namespace kest::testutil;

namespace {

const fs::path kData = fs::path(KEST_TEST_DATA) / "images";

std::string readFile(const fs::path& path) {
  return kest::base::readFile(kest::base::fromFsPath(path)).value_or("");
}

// A grey image with a colour key, an RGBA PNG (soft mask), a palette image with a
// colour key (palette stream) and a CMYK JPEG, on A5 pages.
std::string sampleDocument() {
  ImageDocument document(kest::pdf::image::kPageA5);

  EmbeddedImage grey;
  grey.width = 2;
  grey.height = 2;
  grey.bitsPerComponent = 8;
  grey.data = zlib(std::string("\0\x00\xff\0\xff\x00", 6), 6);
  grey.colorKeyMask = {255, 255};
  document.addImage(grey);

  // Two rows of two RGBA pixels, each row led by filter type 0.
  const std::string rgba("\0\xff\0\0\xff\0\0\xff\x80"
                         "\0\0\xff\0\0\0\0\0\xff",
                         18);
  auto withAlpha = kest::pdf::image::embedPng(pngFile(ihdrData(2, 2, 8, 6), {pngChunk("IDAT", zlib(rgba, 6)), pngChunk("IEND", "")}));
  EXPECT_TRUE(withAlpha.has_value()) << withAlpha.error().message();
  document.addImage(*withAlpha);

  kest::pdf::image::IndexedImage indexed{3, 1, {0, 1, 2}, std::string("\xff\0\0\0\xff\0\0\0\xff", 9), std::string("\xff\0", 2)};
  auto palette = kest::pdf::image::embedPng(kest::pdf::image::encodeIndexedPng(indexed));
  EXPECT_TRUE(palette.has_value()) << palette.error().message();
  document.addImage(*palette);

  EXPECT_TRUE(document.addImageFile((kData / "cmyk-2x2.jpg").string()).has_value());
  EXPECT_EQ(document.pageCount(), 4u);
  return document.finish();
}

// The golden file was checked by hand and with qpdf --check, pdfinfo and mutool.
// KEST_UPDATE_GOLDEN=1 rewrites it from the current output.
TEST(ImageDocument, WritesTheFixedFormByteForByte) {
  const std::string bytes = sampleDocument();
  const fs::path golden = kData / "document-golden.pdf";
  if (std::getenv("KEST_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << bytes;
  }
  EXPECT_EQ(bytes, readFile(golden));
}

TEST(ImageDocument, CrossReferenceOffsetsPointAtTheirObjects) {
  const std::string bytes = sampleDocument();
  const std::size_t startxref = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
  ASSERT_EQ(bytes.compare(startxref, 5, "xref\n"), 0);
  std::istringstream table(bytes.substr(startxref + 5));
  int first = 0, count = 0;
  table >> first >> count;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 18);  // 3 shared objects, 4 pages of 3 objects, a soft mask, a palette; plus entry 0
  const std::size_t entries = bytes.find('\n', startxref + 5) + 1;
  EXPECT_EQ(bytes.substr(entries, 20), "0000000000 65535 f \n");
  for (int object = 1; object < count; ++object) {
    const std::string entry = bytes.substr(entries + 20 * static_cast<std::size_t>(object), 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n");
    const std::string head = std::to_string(object) + " 0 obj\n";
    EXPECT_EQ(bytes.substr(std::stoul(entry.substr(0, 10)), head.size()), head);
  }
}

TEST(ImageDocument, PageSizeGoesIntoMediaBoxAndContentStream) {
  struct {
    kest::pdf::image::PageSize size;
    std::string box, content;
  } cases[] = {
      {kest::pdf::image::kPageA3, "[0 0 842.00 1190.00]", "q 842.00 0 0 1190.00 0 0 cm /I5 Do Q"},
      {kest::pdf::image::kPageA4, "[0 0 595.00 842.00]", "q 595.00 0 0 842.00 0 0 cm /I5 Do Q"},
      {kest::pdf::image::kPageA5, "[0 0 420.00 595.00]", "q 420.00 0 0 595.00 0 0 cm /I5 Do Q"},
  };
  for (const auto& c : cases) {
    ImageDocument document(c.size);
    EmbeddedImage image;
    image.width = image.height = 1;
    image.data = zlib(std::string(2, '\0'), 6);
    document.addImage(image);
    const std::string bytes = document.finish();
    EXPECT_NE(bytes.find("/MediaBox " + c.box + " /Count 1 /Kids [4 0 R]"), std::string::npos) << c.box;
    EXPECT_NE(bytes.find(zlib(c.content, 6)), std::string::npos) << c.content;
  }
}

class ImageDocumentFiles : public kest::testutil::ScratchDirectoryTest {};

TEST_F(ImageDocumentFiles, UnreadableFileGivesTheSystemCause) {
  ImageDocument document(kest::pdf::image::kPageA4);
  const std::string missing = (dir_ / "missing.png").string();
  auto added = document.addImageFile(missing);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message(), "open " + missing + ": No such file or directory");
  EXPECT_EQ(document.pageCount(), 0u);
}

TEST_F(ImageDocumentFiles, WritesTheFileWithMode0644) {
  ImageDocument document(kest::pdf::image::kPageA4);
  ASSERT_TRUE(document.addImageFile((kData / "cmyk-2x2.jpg").string()).has_value());
  const mode_t old = ::umask(0);
  auto written = document.writeFile((dir_ / "out.pdf").string());
  ::umask(old);
  ASSERT_TRUE(written.has_value());
#ifndef _WIN32  // no permission bits there
  EXPECT_EQ(fs::status(dir_ / "out.pdf").permissions(), fs::perms(0644));
#endif
  EXPECT_EQ(readFile(dir_ / "out.pdf").substr(0, 9), "%PDF-1.7\n");
}

}  // namespace
