/*
 * Checks the UTF-8 functions: decoding one character or a whole text, encoding, and finding
 * lengths at which a text can be cut without splitting a character. Expected lengths count bytes,
 * not characters.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kest::base {
namespace {

// A refused sequence yields U+FFFD with length 1, however many bytes look related, so a caller
// that steps by length tries again at the very next byte. Empty input also reports length 1, so a
// loop must test for the end of the text before it advances.
TEST(DecodeRune, WellFormedAndRefusedSequences) {
  const struct {
    std::string text;
    char32_t rune;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9x", U'\u00E9', 2, true},
      {"\xE2\x96\x88", U'\u2588', 3, true},
      {"\xF0\x9F\x9A\x80", U'\U0001F680', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"", U'\uFFFD', 1, false},
      {"\x80", U'\uFFFD', 1, false},  // stray continuation byte
      {"\xC0\xAF", U'\uFFFD', 1, false},  // overlong "/"
      {"\xE0\x80\xAF", U'\uFFFD', 1, false},  // overlong, three bytes
      {"\xED\xA0\x80", U'\uFFFD', 1, false},  // surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},  // beyond U+10FFFF
      {"\xE2\x96", U'\uFFFD', 1, false},  // truncated
      {"\xC3(", U'\uFFFD', 1, false},  // no continuation
  };
  for (const auto& c : cases) {
    const DecodedRune d = decodeRune(c.text);
    EXPECT_EQ(d.rune, c.rune) << c.text;
    EXPECT_EQ(d.length, c.length) << c.text;
    EXPECT_EQ(d.valid, c.valid) << c.text;
  }
}

TEST(Utf8, EncodingRoundTripsEveryLength) {
  const std::u32string runes = U"a\u00E9\u2588\U0001F680\U0010FFFF";
  std::string encoded;
  for (char32_t rune : runes) appendUtf8(encoded, rune);
  EXPECT_EQ(encoded, "a\xC3\xA9\xE2\x96\x88\xF0\x9F\x9A\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(decodeUtf8(encoded), runes);
  EXPECT_EQ(decodeUtf8(""), std::u32string());
  // One bad byte or a cut sequence refuses the whole text; no partly decoded result comes back.
  EXPECT_EQ(decodeUtf8("ok\xFF"), std::nullopt);
  EXPECT_EQ(decodeUtf8("\xF0\x9F\x9A"), std::nullopt);
}

TEST(Utf8PrefixLength, NeverEndsInsideACharacter) {
  const std::string text =
      "ab\xE2\x96\x88"
      "c";  // a b █ c
  // The block character fills bytes 2 to 4, so limits 2, 3 and 4 all give 2, and limit 5 is the
  // first to take it in. Limit 7 is past the end and gives the full 6 bytes.
  const std::size_t expected[] = {0, 1, 2, 2, 2, 5, 6, 6};
  for (std::size_t max = 0; max < std::size(expected); ++max) {
    EXPECT_EQ(utf8PrefixLength(text, max), expected[max]) << "at most " << max << " bytes";
  }
}

// A conversion in pieces moves on even through bytes that start no character.
TEST(Utf8PieceLength, EndsOnACharacterAndIsNeverEmpty) {
  EXPECT_EQ(utf8PieceLength("ab\xE2\x96\x88"
                            "c",
                            4),
            2u);
  EXPECT_EQ(utf8PieceLength("\xE2\x96\x88", 3), 3u);
  // With only continuation bytes there is no boundary to go back to, so the piece takes the full
  // limit; a length of 0 would keep a converting loop on the same spot forever.
  EXPECT_EQ(utf8PieceLength(std::string(10, '\x80'), 4), 4u);
  EXPECT_EQ(utf8PieceLength("\x80\x80", 4), 2u);
}

}  // namespace
}  // namespace kest::base
