/*
 * Checks the project's zlib compressor and inflater against zlib's own one-shot output. Repeatable
 * data goes through in pieces of several sizes, and the joined result must match byte for byte.
 * Bad input must come back as an error carrying zlib's text.
 */
#include "pdf/image/zlib.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/pdf/image/test_images.hpp"

using kest::pdf::image::zlibCompress;
using kest::pdf::image::ZlibCompressor;
using kest::pdf::image::ZlibInflater;

namespace {

// The fixed seed gives the same bytes on every call. About a third are random; the rest follow i /
// 100, so runs of 100 positions share a value and leave something to compress.
std::string sample(std::size_t size) {
  std::mt19937 random(7);
  std::string data;
  for (std::size_t i = 0; i < size; ++i) data += static_cast<char>(random() % 3 == 0 ? random() : i / 100);
  return data;
}

TEST(Zlib, StreamingInAnySplitGivesTheOneShotBytes) {
  const std::string data = sample(150000);
  for (int level : {1, 6}) {
    const std::string expected = kest::testutil::zlib(data, level);
    EXPECT_EQ(zlibCompress(data, level), expected);
    for (std::size_t piece : {3u, 1000u, 65536u, 70001u}) {
      ZlibCompressor compressor(level);
      // substr shortens the last piece: 150000 bytes in pieces of 70001 end with one of 9998.
      for (std::size_t at = 0; at < data.size(); at += piece) compressor.write(std::string_view(data).substr(at, piece));
      EXPECT_EQ(compressor.finish(), expected) << "level " << level << ", pieces of " << piece;
    }
  }
  EXPECT_EQ(zlibCompress("", 6), kest::testutil::zlib("", 6));
}

TEST(Zlib, InflaterTakesPiecesAndStopsAtTheStreamEnd) {
  const std::string data = sample(200000);
  // The inflater must accept these 14 extra bytes without an error and keep them out of its
  // output.
  const std::string compressed = kest::testutil::zlib(data, 6) + "trailing bytes";
  std::string out;
  ZlibInflater inflater([&out](std::string_view piece) { out.append(piece); });
  for (std::size_t at = 0; at < compressed.size(); at += 777)
    ASSERT_TRUE(inflater.write(std::string_view(compressed).substr(at, 777)).has_value());
  EXPECT_TRUE(inflater.ended());
  EXPECT_EQ(out, data);
}

TEST(Zlib, InflaterReportsTheLibrarysMessage) {
  std::string out;
  ZlibInflater inflater([&out](std::string_view piece) { out.append(piece); });
  auto result = inflater.write("not zlib at all");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "incorrect header check");
}

}  // namespace
