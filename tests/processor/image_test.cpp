/*
 * Runs ImageToPDF on real files in a scratch directory and checks the PDF it writes or the error
 * it returns. Each test puts its inputs in `in`; `out` is left for the conversion to create, so
 * its absence after a refusal shows that nothing was written.
 */
#include "processor/image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/paths.hpp"
#include "tests/file_contents.hpp"
#include "tests/pdf/image/test_images.hpp"
#include "tests/scratch_directory.hpp"

namespace fs = std::filesystem;
using kest::processor::ImageToPDF;

namespace {

class ImageToPdfTest : public kest::testutil::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    fs::create_directories(dir_ / "in");
  }

  // The temporary stream closes at the end of the statement, so the file is complete before a
  // conversion reads it.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / "in" / name, std::ios::binary) << bytes;
  }
  static std::string tinyPng() {
    using namespace kest::testutil;
    // One row of a 1 by 1 image in 8-bit grey is two bytes: the filter type, 0, and one sample, 0
    // for black.
    return pngFile(ihdrData(1, 1, 8, 0), {pngChunk("IDAT", zlib(std::string(2, '\0'), 6)), pngChunk("IEND", "")});
  }
  std::string output() const { return kest::testutil::fileContents(dir_ / "out" / "book.pdf"); }
  std::string in() const { return (dir_ / "in").string(); }
  std::string out() const { return (dir_ / "out").string(); }
};

TEST_F(ImageToPdfTest, PageSizeNameChoosesTheMediaBox) {
  put("a.png", tinyPng());
  // Only the exact spellings in upper or lower case select A3 or A5; an empty, unknown, padded or
  // repeated name falls back to A4.
  const std::pair<std::string, std::string> cases[] = {
      {"A3", "[0 0 842.00 1190.00]"},    {"a3", "[0 0 842.00 1190.00]"}, {"A5", "[0 0 420.00 595.00]"},
      {"a5", "[0 0 420.00 595.00]"},     {"A4", "[0 0 595.00 842.00]"},  {"", "[0 0 595.00 842.00]"},
      {"Letter", "[0 0 595.00 842.00]"}, {" A3", "[0 0 595.00 842.00]"}, {"A5 ", "[0 0 595.00 842.00]"},
      {"A3A3", "[0 0 595.00 842.00]"},
  };
  for (const auto& [name, box] : cases) {
    // Every case writes the same book.pdf, so a conversion must also replace an existing file.
    ASSERT_TRUE(ImageToPDF(in(), out(), "book.pdf", name).has_value()) << name;
    EXPECT_NE(output().find("/MediaBox " + box), std::string::npos) << "'" << name << "'";
  }
}

TEST_F(ImageToPdfTest, RefusalKeepsItsCauseAndWritesNothing) {
  put("a.png", tinyPng());
  // The content decides the format, not the extension: this is read as a GIF that ends after its
  // six-byte header.
  put("b.png", "GIF89a");
  auto result = ImageToPDF(in(), out(), "book.pdf", "A4");
  ASSERT_FALSE(result.has_value());
  const std::string path = kest::base::joinPath(in(), "b.png");
  EXPECT_EQ(result.error().message(), "failed to add image " + path + ": gif: unexpected EOF");
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->message(), "gif: unexpected EOF");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(ImageToPdfTest, PathsAreJoinedAndCleaned) {
  put("a.png", tinyPng());
  const std::string messy = (dir_ / "in").string() + "//./";
  // `x` is never created, so `x/..` has to be resolved in the path text.
  ASSERT_TRUE(ImageToPDF(messy, out() + "/x/..", "./book.pdf", "A4").has_value());
  EXPECT_TRUE(fs::exists(dir_ / "out" / "book.pdf"));

  put("z.png", "");
  auto result = ImageToPDF(messy, out(), "book.pdf", "A4");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "failed to add image " + in() + kest::base::pathSeparator() + "z.png: image: unknown format");
}

}  // namespace
