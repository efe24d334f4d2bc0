#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace kest::base {
namespace {

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(lowerAscii("Book.PDF [A-Z@`{]"), "book.pdf [a-z@`{]");
  EXPECT_EQ(upperAscii("a4 0x1f [a-z@`{]"), "A4 0X1F [A-Z@`{]");
  // Letters outside ASCII and the bytes of their UTF-8 form stay as they are.
  EXPECT_EQ(lowerAscii("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(upperAscii("\xC3\xA9t\xC3\x89"), "\xC3\xA9T\xC3\x89");
  EXPECT_EQ(lowerAscii('Q'), 'q');
  EXPECT_EQ(upperAscii('-'), '-');
}

}  // namespace
}  // namespace kest::base
