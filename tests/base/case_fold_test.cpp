#include "base/case_fold.hpp"

#include <gtest/gtest.h>

namespace kest::base {
namespace {

TEST(FoldCase, EveryScriptsCapitalsFoldToTheirSmallLetters) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Intro", "intro"},
      {"\xC5\x81\xC3\x93\x44\xC5\xB9", "\xC5\x82\xC3\xB3\x64\xC5\xBA"},  // ŁÓDŹ
      {"\xC5\xA0umava", "\xC5\xA1umava"},  // Šumava
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
      {"\xCF\x82", "\xCF\x83"},  // final sigma
      {"\xD0\x81\xD0\x96", "\xD1\x91\xD0\xB6"},  // ЁЖ
      {"\xD4\xB1", "\xD5\xA1"},  // Armenian Ա
      {"\xE1\x82\xA0", "\xE2\xB4\x80"},  // Georgian Ⴀ
      {"\xE1\xBA\x9E", "\xC3\x9F"},  // capital sharp s
      {"\xE2\x84\xAA", "k"},  // Kelvin sign
      {"\xC4\xB1", "i"},  // dotless i, "I" on Windows
      {"\xC4\xB0", "\xC4\xB0"},  // dotted capital I folds to itself
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret 𐐀
      {"\xE6\x97\xA5\xE6\x9C\xAC 123", "\xE6\x97\xA5\xE6\x9C\xAC 123"},  // no case
      {"A\xFF\xC3", "a\xFF\xC3"},  // broken UTF-8 kept
  };
  for (const Case& c : cases) EXPECT_EQ(foldCase(c.text), c.folded) << c.text;
  EXPECT_EQ(foldCase(U'\u0130'), U'\u0130');
  EXPECT_EQ(foldCase(U'\U0001E921'), U'\U0001E943');  // the table's last entry
}

}  // namespace
}  // namespace kest::base
