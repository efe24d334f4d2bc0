#include "base/visible_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kest::base {
namespace {

// Texts that a terminal would take as commands, and texts that must pass unchanged.
TEST(VisibleText, EscapesControlsAndBrokenBytesOnly) {
  const struct {
    std::string in, text, lines;
  } cases[] = {
      {"plain name.pdf", "plain name.pdf", "plain name.pdf"},
      {"C:\\scans\\caf\xc3\xa9 \xe2\x9c\xa8.pdf", "C:\\scans\\caf\xc3\xa9 \xe2\x9c\xa8.pdf",
       "C:\\scans\\caf\xc3\xa9 \xe2\x9c\xa8.pdf"},  // backslashes, non-ASCII
      {"tab\there", "tab\there", "tab\there"},  // tab stays
      {"a\nb\r", "a\\nb\\r", "a\nb\\r"},  // line feed kept only in lines
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\a", "\\x1b]0;owned\\a"},  // window title
      {"\x1b[2J", "\\x1b[2J", "\\x1b[2J"},  // clear screen
      {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
      {"\b\f\v\x01\x1f", "\\b\\f\\v\\x01\\x1f", "\\b\\f\\v\\x01\\x1f"},
      {"del\x7f", "del\\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J", "\\u009b2J"},  // C1 CSI
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},  // C1 bounds; NBSP stays
      {"bad\xff"
       "byte",
       "bad\\xffbyte", "bad\\xffbyte"},
      {"\x9b"
       "2J",
       "\\x9b2J", "\\x9b2J"},  // bare 8-bit CSI byte
      {"\xe2\x96", "\\xe2\\x96", "\\xe2\\x96"},  // truncated sequence
      {"\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},  // overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},  // surrogate
      {"\xe2\x80\xae rtl \xef\xbb\xbf", "\xe2\x80\xae rtl \xef\xbb\xbf", "\xe2\x80\xae rtl \xef\xbb\xbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibleText(c.in), c.text) << c.text;
    EXPECT_EQ(visibleLines(c.in), c.lines) << c.lines;
  }
}

TEST(VisibleText, EscapedForms) {
  const struct {
    char32_t rune;
    std::string escaped;
  } cases[] = {
      {'\a', "\\a"},   {'\t', "\\t"},     {'\n', "\\n"},       {0x1B, "\\x1b"},
      {0x7F, "\\x7f"}, {0x85, "\\u0085"}, {0x200B, "\\u200b"}, {0xE0001, "\\U000e0001"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendEscapedRune(out, c.rune);
    EXPECT_EQ(out, c.escaped);
  }
  std::string out;
  appendEscapedByte(out, 0xFF);
  EXPECT_EQ(out, "\\xff");
  EXPECT_TRUE(isControlCharacter(0x9F));
  EXPECT_FALSE(isControlCharacter(0xA0));
  EXPECT_FALSE(isControlCharacter(' '));
}

}  // namespace
}  // namespace kest::base
