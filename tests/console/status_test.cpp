/*
 * Checks status messages from three sides: whether colour is wanted, what text a format and its
 * arguments give, and which writes reach the output. The first two are pure functions run over
 * tables of cases. The last goes through a capturing callback instead of a real stream, so both
 * the bytes and the way they are split into writes can be compared.
 */
#include "console/status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kest::console;

TEST(StatusTest, ColourDecision) {
  struct Case {
    // Null stands for an unset variable.
    const char* noColor;
    const char* term;
    bool terminal;
    bool colour;
  };
  const Case cases[] = {
      {nullptr, nullptr, true, true},   {nullptr, "xterm-256color", true, true},
      {nullptr, "xterm", false, false},  // not a terminal
      {"", "xterm", true, true},  // set but empty: no effect
      {"1", "xterm", true, false},      {"0", "xterm", true, false},  // any non-empty value
      {nullptr, "dumb", true, false},   {nullptr, "Dumb", true, true},  // compared byte for byte
      {nullptr, "dumb ", true, true},   {nullptr, "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colourWanted(c.noColor, c.term, c.terminal), c.colour)
        << (c.noColor ? c.noColor : "(unset)") << " / " << (c.term ? c.term : "(unset)") << " / " << c.terminal;
  }
}

TEST(StatusTest, TextOfAMessage) {
  struct Case {
    std::string_view format;
    // The list doesn't own its elements. Initialising the cases in place keeps the backing arrays
    // alive as long as the table; a list assigned later would dangle.
    std::initializer_list<StatusArg> args;
    std::string expected;
  };
  const Case cases[] = {
      {"Done", {}, "Done\n"},
      {"Done\n", {}, "Done\n"},  // no second line feed
      {"", {}, "\n"},
      {"100% done, %s %d %%", {}, "100% done, %s %d %%\n"},  // unchanged without arguments
      {"🚀 Merging %d files into %s...", {3, "out/all.pdf"}, "🚀 Merging 3 files into out/all.pdf...\n"},
      {"Task failed: %v", {std::string("failed to merge pdfs: boom")}, "Task failed: failed to merge pdfs: boom\n"},
      {"%d%% of %s", {50, std::string_view("pages")}, "50% of pages\n"},
      {"%s", {"ends in a break\n"}, "ends in a break\\n\n"},  // the format decides the line feed
      // Arguments come from outside: their controls are shown, never sent to the terminal.
      {"Task failed: %v",
       {std::string("open \x1b]0;x\a\x1b[2J.pdf: gone")},
       "Task failed: open \\x1b]0;x\\a\\x1b[2J.pdf: gone\n"},
      {"%s %s", {"caf\xc3\xa9\tC:\\d", "\xc2\x9b\xff"}, "caf\xc3\xa9\tC:\\d \\u009b\\xff\n"},
      {"%d %d", {std::int64_t{-9000000000}, 7u}, "-9000000000 7\n"},
      {"%s and %s", {"one"}, "one and %s\n"},  // a verb without an argument stays
      {"%q %x %", {"a"}, "%q %x %\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(statusText(c.format, c.args), c.expected) << c.format;
}

TEST(StatusTest, ColourOnIsThreeWritesWithTheResetAfterTheLineFeed) {
  std::vector<std::string> writes;
  // Copies the bytes, as the view need not outlive the call; each element is thus one write.
  auto capture = [&](std::string_view bytes) {
    writes.emplace_back(bytes);
    return true;
  };
  writeStatusMessage(capture, true, "Merging %d files", Color::Cyan, {2});
  EXPECT_EQ(writes, (std::vector<std::string>{"\x1b[36m", "Merging 2 files\n", "\x1b[0m"}));

  writes.clear();
  writeStatusMessage(capture, true, "Done\n", Color::Green, {});
  EXPECT_EQ(writes, (std::vector<std::string>{"\x1b[32m", "Done\n", "\x1b[0m"}));

  writes.clear();
  writeStatusMessage(capture, false, "Task failed: %v", Color::Red, {"boom"});
  EXPECT_EQ(writes, (std::vector<std::string>{"Task failed: boom\n"}));

  writes.clear();
  writeStatusMessage(capture, true, "note", Color::Yellow, {});
  writeStatusMessage(capture, true, "bad", Color::Red, {});
  // Both messages add up in the same vector, three writes each, so index 3 is the second one's
  // colour.
  EXPECT_EQ(writes[0], "\x1b[33m");
  EXPECT_EQ(writes[3], "\x1b[31m");
}

TEST(StatusTest, NoControlCharacterReachesTheStreamRaw) {
  std::vector<std::string> writes;
  auto capture = [&](std::string_view bytes) {
    writes.emplace_back(bytes);
    return true;
  };
  // Even a format that carries outside text (a caller's mistake) is written visibly.
  writeStatusMessage(capture, false, "line one\nname \x1b[2J\r", Color::Red, {});
  // A line feed inside the format remains a real break, unlike one in an argument. The text ends
  // in a carriage return, so the closing line feed is still added.
  EXPECT_EQ(writes, (std::vector<std::string>{"line one\nname \\x1b[2J\\r\n"}));
}

TEST(StatusTest, WriteFailuresAreIgnored) {
  int calls = 0;
  // The comma expression counts the call, then reports failure.
  writeStatusMessage([&](std::string_view) { return ++calls, false; }, true, "x", Color::Red, {});
  // All three writes are still tried, so a failed one doesn't keep the colour reset from being
  // sent.
  EXPECT_EQ(calls, 3);
}

}  // namespace
