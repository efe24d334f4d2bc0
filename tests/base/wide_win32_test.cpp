/*
 * Checks the conversions between UTF-8 and the UTF-16 of Windows wide strings, first with text
 * that must survive both directions, then with broken input.
 */
#include <gtest/gtest.h>

#include "base/wide.hpp"

namespace {

using kest::base::fromWide;
using kest::base::toWide;

TEST(WideWin32Test, ConvertsBothWays) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"", L""},
      {"plain ASCII", L"plain ASCII"},
      {"\xC3\xBC\xC3\x9F", L"\u00FC\u00DF"},  // üß
      {"\xE2\x96\x88 \xE2\xA0\x8B \xE2\x9C\xA8", L"\u2588 \u280B \u2728"},  // █ ⠋ ✨
      {"\xF0\x9F\x9A\x80", L"\xD83D\xDE80"},  // 🚀, a surrogate pair
  };
  for (const auto& [utf8, wide] : cases) {
    EXPECT_EQ(toWide(utf8), wide) << utf8;
    EXPECT_EQ(fromWide(wide), utf8) << utf8;
  }
}

// Broken input is shown, not dropped: each bad piece becomes U+FFFD.
TEST(WideWin32Test, InvalidSequencesBecomeReplacementCharacters) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(toWide("a\xFF"
                   "b"),
            L"a\uFFFDb");
  // The two bytes of the cut sequence together give a single U+FFFD.
  EXPECT_EQ(toWide("cut \xF0\x9F"), L"cut \uFFFD");
  EXPECT_EQ(fromWide(std::wstring(L"x\xD800y")), "x\xEF\xBF\xBDy");
}

}  // namespace
