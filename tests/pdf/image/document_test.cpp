#include "pdf/image/document.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/file_input.hpp"
#include "pdf/image/embed.hpp"
#include "tests/pdf/image/test_images.hpp"

namespace fs = std::filesystem;
using kest::base::StringSink;
using kest::pdf::image::EmbeddedImage;
using kest::pdf::image::ImageDocument;
using kest::pdf::image::ImageLayout;
using kest::pdf::image::Spool;
using namespace kest::testutil;

namespace {

const fs::path kData = fs::path(KEST_TEST_DATA) / "images";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A 2 x 2 grey image with a colour key, its data made by hand.
EmbeddedImage greyImage() {
  EmbeddedImage grey;
  grey.width = 2;
  grey.height = 2;
  grey.bitsPerComponent = 8;
  auto data = std::make_unique<Spool>();
  EXPECT_TRUE(data->append(zlib(std::string("\0\x00\xff\0\xff\x00", 6), 6)).has_value());
  grey.data = std::move(data);
  grey.colorKeyMask = {255, 255};
  return grey;
}

// A 3 x 1 palette image (red, green, blue at depth 2) whose second entry is transparent.
const std::string kPalettePng =
    pngFile(ihdrData(3, 1, 2, 3),
            {pngChunk("PLTE", std::string("\xff\0\0\0\xff\0\0\0\xff", 9)), pngChunk("tRNS", std::string("\xff\0", 2)),
             pngChunk("IDAT", zlib(std::string("\0\x18", 2), 6)), pngChunk("IEND", "")});

// Two rows of two RGBA pixels.
std::string rgbaPng() {
  // Two rows of two RGBA pixels, each row led by filter type 0.
  const std::string rgba(
      "\0\xff\0\0\xff\0\0\xff\x80"
      "\0\0\xff\0\0\0\0\0\xff",
      18);
  return pngFile(ihdrData(2, 2, 8, 6), {pngChunk("IDAT", zlib(rgba, 6)), pngChunk("IEND", "")});
}

// The document of `images` (in memory, or the files named) on A5 pages.
std::string document(const std::vector<const EmbeddedImage*>& images) {
  std::vector<ImageLayout> layouts;
  for (const auto* image : images) layouts.push_back(image->layout());
  StringSink sink;
  auto doc = ImageDocument::begin(kest::pdf::image::kPageA5, layouts, sink);
  EXPECT_TRUE(doc.has_value());
  for (const auto* image : images) {
    auto added = doc->addPage(*image);
    EXPECT_TRUE(added.has_value()) << added.error().message();
  }
  EXPECT_TRUE(doc->finish().has_value());
  return sink.bytes();
}

// The golden files were checked by hand and with qpdf --check, pdfinfo and mutool; this
// form is the one the writer has always written. KEST_UPDATE_GOLDEN=1 rewrites them.
void expectGolden(const std::string& bytes, const std::string& name) {
  const fs::path golden = kData / name;
  if (std::getenv("KEST_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << bytes;
  EXPECT_EQ(bytes, readFile(golden)) << name;
}

// A document of the writer's form with every flate stream inflated and its /Length left
// out, and without the cross-reference table: what must stay the same when only the
// compression of streams changes.
std::string inflatedStreams(const std::string& pdf) {
  std::string out;
  std::size_t at = 0;
  const std::regex length(" /Length (\\d+) >>\nstream\n$");
  for (std::size_t stream; (stream = pdf.find(">>\nstream\n", at)) != std::string::npos;) {
    const std::size_t dataStart = stream + 10;
    const std::size_t objectStart = pdf.rfind(" 0 obj\n", stream);
    std::smatch found;
    const std::string head = pdf.substr(objectStart, dataStart - objectStart);
    if (!std::regex_search(head, found, length)) break;
    const std::size_t size = std::stoul(found[1]);
    const std::string data = pdf.substr(dataStart, size);
    out += pdf.substr(at, objectStart - at) + head.substr(0, static_cast<std::size_t>(found.position(0)));
    out += head.find("/FlateDecode") != std::string::npos ? inflated(data) : data;
    at = dataStart + size;
  }
  return out + pdf.substr(at, pdf.find("xref\n", at) - at);
}

TEST(ImageDocument, WritesTheFixedFormByteForByte) {
  const EmbeddedImage grey = greyImage();
  EmbeddedBytes palette(kPalettePng);
  ASSERT_TRUE(palette.result.has_value()) << palette.result.error().message();
  EmbeddedBytes cmyk(readFile(kData / "cmyk-2x2.jpg"));
  ASSERT_TRUE(cmyk.result.has_value());
  expectGolden(document({&grey, &*palette.result, &*cmyk.result}), "document-golden-opaque.pdf");
}

TEST(ImageDocument, AlphaImagesDifferOnlyInHowTheirStreamsAreCompressed) {
  const EmbeddedImage grey = greyImage();
  EmbeddedBytes alpha(rgbaPng());
  ASSERT_TRUE(alpha.result.has_value()) << alpha.result.error().message();
  EmbeddedBytes palette(kPalettePng);
  EmbeddedBytes cmyk(readFile(kData / "cmyk-2x2.jpg"));
  const std::string bytes = document({&grey, &*alpha.result, &*palette.result, &*cmyk.result});
  EXPECT_EQ(inflatedStreams(bytes), inflatedStreams(readFile(kData / "document-golden.pdf")));
}

TEST(ImageDocument, CrossReferenceOffsetsPointAtTheirObjects) {
  const EmbeddedImage grey = greyImage();
  EmbeddedBytes alpha(rgbaPng());
  EmbeddedBytes palette(kPalettePng);
  const std::string bytes = document({&grey, &*alpha.result, &*palette.result});
  const std::size_t startxref = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
  ASSERT_EQ(bytes.compare(startxref, 5, "xref\n"), 0);
  std::istringstream table(bytes.substr(startxref + 5));
  int first = 0, count = 0;
  table >> first >> count;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 15);  // 3 shared objects, 3 pages of 3 objects, a soft mask, a palette; plus entry 0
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
    const EmbeddedImage image = greyImage();
    StringSink sink;
    auto doc = ImageDocument::begin(c.size, {image.layout()}, sink);
    ASSERT_TRUE(doc && doc->addPage(image) && doc->finish());
    const std::string& bytes = sink.bytes();
    EXPECT_NE(bytes.find("/MediaBox " + c.box + " /Count 1 /Kids [4 0 R]"), std::string::npos) << c.box;
    EXPECT_NE(bytes.find(zlib(c.content, 6)), std::string::npos) << c.content;
  }
}

TEST(ImageDocument, AnImageMustBringThePlannedLayout) {
  const EmbeddedImage grey = greyImage();
  StringSink sink;
  auto doc = ImageDocument::begin(kest::pdf::image::kPageA4, {ImageLayout{true, false}}, sink);
  ASSERT_TRUE(doc.has_value());
  auto added = doc->addPage(grey);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().message(), "image: file changed while it was read");
}

}  // namespace
