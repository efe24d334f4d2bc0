/*
 * Exercises the console decisions that work on plain values and need no real console: recognising
 * a pseudo-terminal by its pipe name, cutting text at colour sequences, and turning colour
 * parameters into attribute bits. The last two fit together, since the text of a colour piece is
 * the parameter string that applyColourParameters() takes.
 */
#include "console/console_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kest::console;

// A name is judged by its parts between hyphens: a known prefix, something non-empty, a part
// starting with "pty", "from" or "to", then "master". Further parts are ignored.
TEST(ConsoleRulesTest, PseudoTerminalPipeNames) {
  struct Case {
    std::string_view name;
    bool master;
  };
  const Case cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\cygwin-e022582115c10879-pty4-from-master", true},
      {"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\Device\\NamedPipe\\cygwin-x-pty12-from-master-extra", true},  // five parts or more
      {"\\msys-1888ae32e00d56aa-pty0-to-slave", false},
      {"\\msys-1888ae32e00d56aa-pty0-sideways-master", false},
      {"\\msys--pty0-to-master", false},  // empty second part
      {"\\msys-1888ae32e00d56aa-tty0-to-master", false},
      {"\\msys-1888ae32e00d56aa-pty0-to", false},  // too few parts
      {"\\MSYS-1888ae32e00d56aa-pty0-to-master", false},  // exact case
      {"msys-1888ae32e00d56aa-pty0-to-master", false},
      {"\\Device\\NamedPipe\\other-1-pty0-to-master", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPtyMasterPipeName(c.name), c.master) << c.name;
    // The names in the table are ASCII, so widening each char gives the same text in UTF-16.
    const std::u16string wide(c.name.begin(), c.name.end());
    EXPECT_EQ(isPtyMasterPipeName(std::u16string_view(wide)), c.master) << c.name;
  }
  // A non-ASCII character is accepted in the free second part but must not pass for a letter of
  // "master".
  EXPECT_TRUE(isPtyMasterPipeName(std::u16string_view(u"\\msys-\u00e9-pty0-to-master")));
  EXPECT_FALSE(isPtyMasterPipeName(std::u16string_view(u"\\msys-1-pty0-to-m\u00e4ster")));
}

TEST(ConsoleRulesTest, SplitsTextAtColourSequences) {
  const auto pieces = splitColourSequences("\x1b[36mMerging 2 files\n\x1b[0m");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[0].isColour);
  EXPECT_EQ(pieces[0].text, "36");
  EXPECT_FALSE(pieces[1].isColour);
  EXPECT_EQ(pieces[1].text, "Merging 2 files\n");
  EXPECT_TRUE(pieces[2].isColour);
  EXPECT_EQ(pieces[2].text, "0");

  // A sequence without parameters still yields a colour piece, with empty text, which the
  // attribute rule treats as a reset.
  const auto empty = splitColourSequences("a\x1b[mb");
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_TRUE(empty[1].isColour);
  EXPECT_EQ(empty[1].text, "");

  // Incomplete or other sequences stay text, byte for byte.
  for (std::string_view plain : {"\x1b[36", "\x1b[2K done", "\x1b", "100% [1s]"}) {
    const auto p = splitColourSequences(plain);
    ASSERT_EQ(p.size(), 1u) << plain;
    EXPECT_FALSE(p[0].isColour);
    EXPECT_EQ(p[0].text, plain);
  }
  EXPECT_TRUE(splitColourSequences("").empty());
}

// Colour numbers have red as bit 0 and blue as bit 2, console attributes the other way round, so
// 31 (red) becomes 4 and 36 (cyan) becomes 3. Only the four foreground bits are replaced: 0x001F
// with "31" keeps 0x10 and gives 0x0014.
TEST(ConsoleRulesTest, ColourParametersToConsoleAttributes) {
  constexpr std::uint16_t reset = 0x0007;  // light grey on black
  constexpr std::uint16_t brightOnBlue = 0x001F;  // bright white on blue
  struct Case {
    std::uint16_t current;
    std::string_view parameters;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {brightOnBlue, "0", reset},   {brightOnBlue, "", reset}, {reset, "31", 0x0004},  // red
      {reset, "32", 0x0002},  // green
      {reset, "33", 0x0006},  // yellow
      {reset, "36", 0x0003},  // cyan
      {reset, "30", 0x0000},  // black
      {reset, "37", 0x0007},  // white
      {brightOnBlue, "31", 0x0014},  // background kept, intensity cleared
      {0x8017, "36", 0x8013},  // bits above the colours kept
      {reset, "1", reset},  // not a colour: unchanged
      {reset, "31;0", reset},  // applied in turn
      {reset, "0;32", 0x0002},      {reset, "38", reset},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyColourParameters(c.current, reset, c.parameters), c.expected)
        << std::hex << c.current << " " << c.parameters;
  }
}

}  // namespace
