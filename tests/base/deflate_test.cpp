/*
 * Checks streaming compression and decompression against one-shot results and across two
 * libraries. The tests feed generated data in pieces to a deflater or inflater, whose output a
 * sink gathers into a string for comparison. A deflater's output is complete only after finish(),
 * while an inflater reports through ended() that it has met the end of the stream.
 */
#include "base/deflate.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/pdf/image/test_images.hpp"

using kest::base::PieceSink;
using kest::base::zlibCompress;

namespace {

std::string sample(std::size_t size) {
  // A fixed seed gives the same bytes on each run. About one byte in three is noise and the rest
  // hold one value for 100 positions, so the data compresses, but not trivially.
  std::mt19937 random(7);
  std::string data;
  for (std::size_t i = 0; i < size; ++i) data += static_cast<char>(random() % 3 == 0 ? random() : i / 100);
  return data;
}

// The sink keeps a reference, so the string must outlive the deflater or inflater that writes to
// it.
PieceSink into(std::string& out) {
  return [&out](std::string_view piece) -> kest::base::Result<> {
    out.append(piece);
    return {};
  };
}

TEST(Deflate, StreamingInAnySplitGivesTheOneShotBytes) {
  const std::string data = sample(150000);
  for (int level : {1, 6}) {
    const std::string expected = kest::testutil::zlib(data, level);
    EXPECT_EQ(zlibCompress(data, level), expected);
    // 70001 does not divide 150000: the third write carries only the last 9998 bytes, as substr
    // stops at the end.
    for (std::size_t piece : {3u, 1000u, 65536u, 70001u}) {
      std::string out;
      auto deflater = kest::base::makeZlibDeflater(level, into(out));
      for (std::size_t at = 0; at < data.size(); at += piece)
        ASSERT_TRUE(deflater->write(std::string_view(data).substr(at, piece)).has_value());
      ASSERT_TRUE(deflater->finish().has_value());
      EXPECT_EQ(out, expected) << "level " << level << ", pieces of " << piece;
    }
  }
  EXPECT_EQ(zlibCompress("", 6), kest::testutil::zlib("", 6));
}

// Both libraries: what one compresses, either inflates, in any split.
TEST(Deflate, EitherLibraryInflatesWhatEitherCompressesInPieces) {
  const std::string data = sample(200000);
  using DeflaterMaker = std::unique_ptr<kest::base::Deflater> (*)(PieceSink);
  using InflaterMaker = std::unique_ptr<kest::base::Inflater> (*)(PieceSink);
  const DeflaterMaker deflaters[] = {[](PieceSink out) { return kest::base::makeZlibDeflater(1, std::move(out)); },
                                     kest::base::makeFastDeflater};
  const InflaterMaker inflaters[] = {kest::base::makeZlibInflater, kest::base::makeFastInflater};
  for (auto makeDeflater : deflaters) {
    std::string compressed;
    auto deflater = makeDeflater(into(compressed));
    for (std::size_t at = 0; at < data.size(); at += 5000)
      ASSERT_TRUE(deflater->write(std::string_view(data).substr(at, 5000)).has_value());
    ASSERT_TRUE(deflater->finish().has_value());
    // Bytes after the end of the stream must neither fail a write nor reach the output.
    compressed += "trailing bytes";
    for (auto makeInflater : inflaters) {
      std::string out;
      auto inflater = makeInflater(into(out));
      for (std::size_t at = 0; at < compressed.size(); at += 777)
        ASSERT_TRUE(inflater->write(std::string_view(compressed).substr(at, 777)).has_value());
      EXPECT_TRUE(inflater->ended());
      EXPECT_EQ(out, data);
    }
  }
}

TEST(Deflate, InflatersRefuseWhatDoesNotInflate) {
  std::string out;
  // "no" read as a header is 0x6E6F, or 28271, which is not a multiple of 31 as zlib requires.
  auto result = kest::base::makeZlibInflater(into(out))->write("not zlib at all");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "incorrect header check");
  EXPECT_FALSE(kest::base::makeFastInflater(into(out))->write("not zlib at all").has_value());
}

}  // namespace
