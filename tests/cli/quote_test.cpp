/*
 * Pins how text is made fit to show in messages. quote() and quoteLetter() escape what isn't
 * printable, quoteList() prefers back quotes and falls back to the escaped form entry by entry,
 * and plainList() adds no quotes but still escapes control characters. isPrintable() is checked on
 * its own, by code point.
 */
#include "cli/quote.hpp"

#include <gtest/gtest.h>

#include "cli/printable.hpp"

namespace kest::cli {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  const struct {
    // Inputs are std::string so that one can hold a NUL, with its length of 5 given explicitly.
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"spl", R"("spl")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there", R"("tab\there")"},
      {"\a\b\f\n\r\v", R"("\a\b\f\n\r\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"del\x7f", R"("del\x7f")"},
      {"bad\xff"
       "byte",
       R"("bad\xffbyte")"},
      {"\xc3", R"("\xc3")"},  // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},  // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"caf\xc3\xa9 \xe2\x9c\xa8", "\"caf\xc3\xa9 \xe2\x9c\xa8\""},  // printable Unicode stays
      {"\xc2\x85", R"("\u0085")"},  // C1 control
      {"\xc2\xa0", R"("\u00a0")"},  // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},  // zero-width space (format)
      {"\xef\xbb\xbf", R"("\ufeff")"},  // byte order mark
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (format)
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // noncharacter
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.out;
}

// Only the first character counts, and it may span several bytes. The single quote is escaped here
// and the double quote is not, the reverse of quote().
TEST(Quote, SingleLetter) {
  EXPECT_EQ(quoteLetter("x"), "'x'");
  EXPECT_EQ(quoteLetter("xh"), "'x'");
  EXPECT_EQ(quoteLetter("'"), R"('\'')");
  EXPECT_EQ(quoteLetter("\""), "'\"'");
  EXPECT_EQ(quoteLetter("\n"), R"('\n')");
  EXPECT_EQ(quoteLetter("\xc3\xa9t"), "'\xc3\xa9'");
  EXPECT_EQ(quoteLetter("\xff"), R"('\xff')");
}

TEST(Quote, ListsInBackQuotesWherePossible) {
  EXPECT_EQ(quoteList({}), "[]");
  EXPECT_EQ(quoteList({"foo", "bar"}), "[`foo` `bar`]");
  EXPECT_EQ(quoteList({"with space", "tab\tok", "caf\xc3\xa9"}), "[`with space` `tab\tok` `caf\xc3\xa9`]");
  EXPECT_EQ(quoteList({"a`b", "new\nline", "\xff", "\xef\xbb\xbf", "\x7f"}),
            R"(["a`b" "new\nline" "\xff" "\ufeff" "\x7f"])");
  // A no-break space may stay in back quotes, although quote() escapes it.
  EXPECT_EQ(quoteList({"\xc2\x9b", "\xc2\xa0"}), "[\"\\u009b\" `\xc2\xa0`]");  // C1 control; no-break space
  EXPECT_EQ(plainList({"foo", "", "b c"}), "[foo  b c]");
  EXPECT_EQ(plainList({"a\x1b[2J", "\xff\tb\n"}), "[a\\x1b[2J \\xff\tb\\n]");
}

TEST(Printable, Classes) {
  EXPECT_TRUE(isPrintable(' '));
  EXPECT_TRUE(isPrintable('~'));
  EXPECT_FALSE(isPrintable('\t'));
  EXPECT_FALSE(isPrintable(0x7F));
  EXPECT_TRUE(isPrintable(0xE9));  // é
  EXPECT_TRUE(isPrintable(0x2588));  // █
  EXPECT_TRUE(isPrintable(0x1F680));  // 🚀
  EXPECT_TRUE(isPrintable(0xFFFD));
  EXPECT_FALSE(isPrintable(0x3000));  // ideographic space
  EXPECT_FALSE(isPrintable(0xE000));  // private use
  // The last Unicode code point is 0x10FFFF, so this one is out of range.
  EXPECT_FALSE(isPrintable(0x110000));
}

}  // namespace
}  // namespace kest::cli
