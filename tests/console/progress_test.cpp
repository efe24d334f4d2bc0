/*
 * Tests one renderer in its two forms, a counted bar and an uncounted spinner, against a Console
 * that stands in for clock, terminal and output. A test moves the clock with at(), calls advance()
 * or finish(), and compares the recorded writes. A redraw is a lone carriage return followed by
 * the line, which starts with a return of its own; a bar's completion adds a line feed. Because
 * time moves only by hand, rates, throttling and spinner frames come out exactly.
 */
#include "console/progress.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kest::console;
using std::chrono::duration;
using std::chrono::duration_cast;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kFill = "█";

// A renderer's surroundings: a clock set by hand, a terminal width and a record
// of every piece written and every commit.
struct Console {
  // One hour past the clock's epoch, so a time point left at its default value can't pass for the
  // start.
  ProgressClock::time_point start = ProgressClock::time_point{} + std::chrono::hours(1);
  ProgressClock::time_point now = start;
  int width = 100;
  std::vector<std::string> writes;
  int commits = 0;
  std::function<bool(std::string_view)> fails = [](std::string_view) { return false; };

  // The callbacks hold this Console's address, so it must outlive the renderer and stay where it
  // is. Tests declare it first, which destroys it last.
  ProgressSettings wire(ProgressSettings settings) {
    settings.now = [this] { return now; };
    settings.terminalWidth = [this] { return width; };
    settings.write = [this](std::string_view bytes) {
      // A refused write leaves no record, so writes holds only what got through.
      if (fails(bytes)) return false;
      writes.emplace_back(bytes);
      return true;
    };
    settings.commit = [this] { ++commits; };
    return settings;
  }
  // Rounds to the nearest clock tick, since a decimal such as 7.1 has no exact double and cutting
  // it off could land just before a throttle or frame boundary.
  void at(double seconds) { now = start + std::chrono::round<ProgressClock::duration>(duration<double>(seconds)); }
  std::string last() const { return writes.empty() ? "" : writes.back(); }
};

// Builds the expected line from its parts. The percentage is padded to four columns, and empty
// times leave out their leading space too, as on a completed bar.
std::string barLine(int percent, int filled, int empty, std::string_view group, std::string_view times) {
  char field[16];
  std::snprintf(field, sizeof field, "%4d%% ", percent);
  std::string line = std::string("\rConverting Images") + field + "|" + repeat(kFill, filled) +
                     std::string(static_cast<std::size_t>(empty), ' ') + "| " + std::string(group);
  if (!times.empty()) line += " " + std::string(times);
  return line;
}

TEST(ProgressBarTest, TenEntriesOnAHundredColumnConsole) {
  Console console;
  ProgressRenderer bar(10, console.wire(progressBarSettings("Converting Images")));
  const std::string first = barLine(0, 0, 50, "(0/10, 0 it/hr)", "[0s:0s]");
  ASSERT_EQ(console.writes, std::vector<std::string>{first});
  // 1 return, 17 for the title, 6 for the percentage, 1 and 2 for the bar ends, 50 cells, 15 for
  // the count group and 8 for the times make 100.
  EXPECT_EQ(first.size(), 100u) << "the return and 99 columns";

  // Five advances, 2 s in, at a sampled rate of 2.4 steps per second: one sample
  // of 3 steps over 1.25 s, then a sample too short to count.
  for (double t : {0.5, 1.0, 1.75, 1.9, 2.0}) {
    console.at(t);
    bar.advance(1);
  }
  EXPECT_EQ(console.writes.end()[-2], "\r");
  // The count group is one character shorter than at creation, so the bar has 51 cells; 51 * 50 /
  // 100 is 25 filled, leaving 26. Five steps at 2.4 per second take 2.08 s, shown as 2s.
  EXPECT_EQ(console.last(), barLine(50, 25, 26, "(5/10, 2 it/s)", "[2s:2s]"));

  for (double t : {2.5, 3.0, 3.5, 4.0}) {
    console.at(t);
    bar.advance(1);
  }
  const std::size_t before = console.writes.size();
  console.at(4.2);
  bar.advance(1);  // the completion draw: rate over the whole run, 10 / 4.2
  const std::string final = barLine(100, 50, 0, "(10/10, 2 it/s)", "");
  ASSERT_EQ(console.writes.size(), before + 3);
  EXPECT_EQ(console.writes[before], "\r");
  EXPECT_EQ(console.writes[before + 1], final);
  EXPECT_EQ(console.writes[before + 2], "\n");
  EXPECT_EQ(std::string_view(final).substr(1).size() - 50 * (kFill.size() - 1), 91u) << "91 columns";
  // Every return and line is committed; the completion's line feed is not.
  EXPECT_EQ(console.commits, static_cast<int>(console.writes.size()) - 1);

  // finish() after the completion draw writes nothing.
  console.at(9);
  EXPECT_TRUE(bar.finish());
  EXPECT_EQ(console.writes.size(), before + 3);
}

// A total of zero shows 0%, writes its line feed at once and leaves the renderer finished. Later
// calls return false and write nothing.
TEST(ProgressBarTest, NoEntriesIsACompletionDrawAtCreation) {
  Console console;
  ProgressRenderer bar(0, console.wire(progressBarSettings("Converting Images")));
  EXPECT_EQ(console.writes, (std::vector<std::string>{barLine(0, 0, 51, "(0/0, 0 it/hr)", "[0s:0s]"), "\n"}));
  console.at(1);
  EXPECT_FALSE(bar.advance(1));
  EXPECT_FALSE(bar.finish());
  EXPECT_EQ(console.writes.size(), 2u);
}

// The clock hasn't moved at completion, so the rate over the whole run must come out as 0 and not
// divide by zero.
TEST(ProgressBarTest, OneEntry) {
  Console console;
  ProgressRenderer bar(1, console.wire(progressBarSettings("Converting Images")));
  EXPECT_EQ(console.last(), barLine(0, 0, 51, "(0/1, 0 it/hr)", "[0s:0s]"));
  EXPECT_TRUE(bar.advance(1));
  EXPECT_EQ(console.writes, (std::vector<std::string>{barLine(0, 0, 51, "(0/1, 0 it/hr)", "[0s:0s]"), "\r",
                                                      barLine(100, 51, 0, "(1/1, 0 it/hr)", ""), "\n"}));
}

// Ordinary draws are at least 65 ms apart, counted from the last one drawn: 0.129 is 64 ms after
// 0.065 and is held back. The completing advance is drawn only 1 ms after the draw before it.
TEST(ProgressBarTest, ThrottleHoldsBackDrawsButNotTheLast) {
  Console console;
  ProgressRenderer bar(6, console.wire(progressBarSettings("Converting Images")));
  struct Step {
    double at;
    bool drawn;
  };
  // The creation draw at 0 is the first ordinary draw; the sixth advance completes.
  const Step steps[] = {{0.010, false}, {0.064, false}, {0.065, true}, {0.129, false}, {0.130, true}, {0.131, true}};
  for (const Step& step : steps) {
    const std::size_t before = console.writes.size();
    console.at(step.at);
    // A draw that is held back still counts as success.
    EXPECT_TRUE(bar.advance(1));
    EXPECT_EQ(console.writes.size() > before, step.drawn) << step.at;
  }
  EXPECT_EQ(console.writes.end()[-2].substr(0, 22), "\rConverting Images 100");
}

TEST(ProgressBarTest, RecentRatesKeepTheLastTen) {
  Console console;
  ProgressRenderer bar(20, console.wire(progressBarSettings("Converting Images")));
  // One advance per second. The first sample holds the step that began it too
  // (2 steps); later samples hold 1 step each.
  for (int i = 0; i < 11; ++i) {
    console.at(i);
    bar.advance(1);
  }
  // Ten rates, one of 2 and nine of 1, average 1.1: above one per second, so shown per second. The
  // nine steps left take 8.18 s, shown as 8s.
  EXPECT_NE(console.last().find("(11/20, 1 it/s) [10s:8s]"), std::string::npos) << console.last();
  console.at(11);
  bar.advance(1);  // eleven rates now: the first is dropped, leaving exactly 1 per second
  // An average of exactly 1 isn't above one per second, so the unit changes to minutes.
  EXPECT_NE(console.last().find("(12/20, 60 it/min) [11s:8s]"), std::string::npos) << console.last();
}

// A rate has to exceed 1 per second to be shown per second, and 1 per minute to be shown per
// minute. Halves round to the even number: 2.5 gives 2, 3.5 gives 4.
TEST(ProgressBarTest, RateText) {
  struct Case {
    double rate;
    std::string text;
  };
  const Case cases[] = {
      {0, "0 it/hr"},  {1.0 / 3600, "1 it/hr"}, {1.0 / 60, "60 it/hr"}, {0.5, "30 it/min"}, {1, "60 it/min"},
      {1.5, "2 it/s"}, {2.4, "2 it/s"},         {2.5, "2 it/s"},        {3.5, "4 it/s"},    {1000.49, "1000 it/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatRate(c.rate), c.text) << c.rate;
}

// Smaller units are shown even when zero and aren't padded, and hours don't roll over into days.
TEST(ProgressBarTest, Durations) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0s"},        {1, "1s"},        {59, "59s"},      {60, "1m0s"},     {65, "1m5s"},
      {3599, "59m59s"}, {3600, "1h0m0s"}, {3660, "1h1m0s"}, {7384, "2h3m4s"}, {100 * 3600, "100h0m0s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

// Elapsed time is cut to whole seconds, so 59.9 still reads 59s. Only the start of the time field
// is compared, as the rest depends on the rate.
TEST(ProgressBarTest, ElapsedTimeInTheLine) {
  Console console;
  ProgressRenderer bar(100000, console.wire(progressBarSettings("Converting Images")));
  for (auto [at, field] : {std::pair{59.9, " [59s:"}, {60.0, " [1m0s:"}, {3600.0, " [1h0m0s:"}}) {
    console.at(at);
    bar.advance(1);
    EXPECT_NE(console.last().find(field), std::string::npos) << console.last();
  }
}

TEST(ProgressBarTest, WidthOfTheTerminal) {
  struct Case {
    int width;
    int cells;  // W of the creation line of 10 entries; one more at 5/10 (a shorter count group)
  };
  // 0 means the width can't be read: 80 columns. W <= 0 leaves the two bar ends.
  const Case cases[] = {{100, 50}, {0, 30}, {80, 30}, {51, 1}, {50, 0}, {49, -1}, {20, -30}};
  for (const Case& c : cases) {
    Console console;
    console.width = c.width;
    ProgressRenderer bar(10, console.wire(progressBarSettings("Converting Images")));
    EXPECT_EQ(console.last(), barLine(0, 0, std::max(0, c.cells), "(0/10, 0 it/hr)", "[0s:0s]")) << c.width;
    console.at(1);
    bar.advance(5);
    const int half = c.cells + 1;
    // Integer division rounds the filled part down: at 80 columns, 31 * 50 / 100 is 15, leaving 16
    // empty. Negative widths are clamped to no cells.
    const int filled = std::max(0, half * 50 / 100);
    EXPECT_EQ(console.last(), barLine(50, filled, std::max(0, half - filled), "(5/10, 5 it/s)", "[1s:1s]")) << c.width;
  }
  Console narrow;
  narrow.width = 20;
  ProgressRenderer bar(1, narrow.wire(progressBarSettings("Converting Images")));
  // Text is not shortened to fit: on 20 columns the bar loses its cells but the line is written in
  // full.
  EXPECT_EQ(narrow.last(), "\rConverting Images   0% || (0/1, 0 it/hr) [0s:0s]");
}

// 0.29 * 100 in doubles is just under 29 and would be cut to 28, so the percentage can't be
// computed that way.
TEST(ProgressBarTest, PercentIsExact) {
  Console console;
  ProgressRenderer bar(100, console.wire(progressBarSettings("Converting Images")));
  console.at(1);
  bar.advance(29);
  EXPECT_EQ(console.last().substr(0, 23), "\rConverting Images  29%");
}

// Steps count even if their draw fails, so the fourth advance completes the bar although two draws
// were lost. The times lie a second apart to keep the throttle out of it.
TEST(ProgressBarTest, FailedWritesEndTheDrawAndAreReported) {
  Console console;
  ProgressRenderer bar(4, console.wire(progressBarSettings("Converting Images")));
  // Matches the lone return only; a line also begins with one but is longer.
  auto failReturns = [](std::string_view bytes) { return bytes == "\r"; };
  // Lets single bytes through, so the return and the line feed succeed while the line fails.
  auto failLines = [](std::string_view bytes) { return bytes.size() > 1; };
  auto failNothing = [](std::string_view) { return false; };

  console.fails = failReturns;
  console.at(1);
  EXPECT_FALSE(bar.advance(1));
  console.fails = failLines;
  console.at(2);
  EXPECT_FALSE(bar.advance(1));
  EXPECT_EQ(console.writes.size(), 2u) << "the creation line and one return";
  console.fails = failNothing;
  console.at(3);
  EXPECT_TRUE(bar.advance(1));
  EXPECT_EQ(console.writes.size(), 4u);

  console.fails = failLines;
  console.at(4);
  EXPECT_TRUE(bar.advance(1)) << "a failed completion line isn't reported";
  EXPECT_EQ(console.writes.size(), 6u) << "the return and the completion's line feed";
  EXPECT_EQ(console.last(), "\n");
  console.fails = failNothing;
  console.at(5);
  EXPECT_TRUE(bar.finish());
  EXPECT_EQ(console.writes.size(), 6u) << "finished: nothing more is written";
  // The creation line, the returns at 2, 3 and 4 s and the line at 3 s.
  EXPECT_EQ(console.commits, 5) << "commits follow successful returns and lines only";
}

ProgressSettings spinner(Console& console) { return console.wire(spinnerSettings("[cyan]Merging PDFs...[reset]")); }

// The reset at the very end is the one that markup translation appends; the one after the label
// comes from the markup itself.
std::string spinnerLine(std::string_view frame, std::string_view elapsed) {
  return "\r" + std::string(frame) + " \x1b[36mMerging PDFs...\x1b[0m  [" + std::string(elapsed) + "] \x1b[0m";
}

// With no earlier line to go back over, finish() writes the line alone. The spinner's time starts
// at its first draw, so 0.3 s on the clock still shows 0s.
TEST(SpinnerTest, StopAlreadyWaitingDrawsOnceWithoutAReturn) {
  Console console;
  ProgressRenderer renderer(kUncounted, spinner(console));
  EXPECT_TRUE(console.writes.empty()) << "nothing drawn at creation";
  console.at(0.3);
  EXPECT_TRUE(renderer.finish());
  EXPECT_EQ(console.writes, std::vector<std::string>{spinnerLine("⠋", "0s")});
  console.at(0.5);
  renderer.advance(1);
  EXPECT_EQ(console.writes.size(), 1u) << "nothing is written once finished";
}

// The frame is the number of whole tenths of a second since the first draw, modulo ten: 1.35 s is
// 13 tenths, hence frame 3.
TEST(SpinnerTest, FramesAndElapsedFollowTheClock) {
  Console console;
  ProgressRenderer renderer(kUncounted, spinner(console));
  console.at(7);
  renderer.advance(1);  // started: 7 s on the clock is 0 s on the spinner
  EXPECT_EQ(console.writes, std::vector<std::string>{spinnerLine("⠋", "0s")});
  struct Tick {
    double at;  // seconds since the first draw
    std::string line;
  };
  const Tick ticks[] = {
      {0.099, spinnerLine("⠋", "0s")},  {0.1, spinnerLine("⠙", "0s")},    {0.25, spinnerLine("⠹", "0s")},
      {0.999, spinnerLine("⠏", "0s")},  {1.0, spinnerLine("⠋", "1s")},    {1.35, spinnerLine("⠸", "1s")},
      {1.45, spinnerLine("⠼", "1s")},   {1.55, spinnerLine("⠴", "1s")},   {1.65, spinnerLine("⠦", "1s")},
      {1.75, spinnerLine("⠧", "1s")},   {1.85, spinnerLine("⠇", "1s")},   {59.9, spinnerLine("⠏", "59s")},
      {60.0, spinnerLine("⠋", "1m0s")}, {65.2, spinnerLine("⠹", "1m5s")},
  };
  for (const Tick& tick : ticks) {
    console.at(7 + tick.at);
    const std::size_t before = console.writes.size();
    EXPECT_TRUE(renderer.advance(1));
    ASSERT_EQ(console.writes.size(), before + 2) << tick.at;
    EXPECT_EQ(console.writes[before], "\r");
    EXPECT_EQ(console.writes[before + 1], tick.line) << tick.at;
  }
  // Advances draw the same line; how many there are doesn't move the frame.
  console.at(7 + 65.25);
  for (int i = 0; i < 5; ++i) renderer.advance(1);
  EXPECT_EQ(console.last(), spinnerLine("⠹", "1m5s"));

  console.at(70);
  EXPECT_TRUE(renderer.finish());
  EXPECT_EQ(console.writes.end()[-2], "\r");
  // 70 is 63 s after the first draw: 630 tenths give frame 0, and the time reads 1m3s.
  EXPECT_EQ(console.last(), spinnerLine("⠋", "1m3s"));
}

// The spinner's loop is its only clock: the advance that wraps the count to 0 redraws too.
TEST(SpinnerTest, EveryAdvanceRedrawsTheLine) {
  Console console;
  ProgressRenderer renderer(kUncounted, spinner(console));
  // Collects the numbers of advances that wrote nothing, so a failure shows which ones they were.
  // The clock stands still throughout, so a time throttle on the spinner would show up here.
  std::vector<int> silent;
  for (int i = 1; i <= 120; ++i) {
    const std::size_t before = console.writes.size();
    renderer.advance(1);
    if (console.writes.size() == before) silent.push_back(i);
  }
  EXPECT_EQ(silent, std::vector<int>{});
}

// One reset is appended if at least one name was translated, even when the text already ends in
// one, so "[reset]" gives two. Names match in exact case, and in "[[cyan]]" the inner brackets are
// taken and the outer ones stay.
TEST(SpinnerTest, MarkupTranslation) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"[cyan]x[reset]", "\x1b[36mx\x1b[0m\x1b[0m"},
      {"[reset]", "\x1b[0m\x1b[0m"},
      {"plain [0s] [1m5s] ", "plain [0s] [1m5s] "},  // unknown names stay, nothing appended
      {"[red]x[CYAN]", "[red]x[CYAN]"},
      {"[[cyan]]", "[\x1b[36m]\x1b[0m"},
      {"[] [cy an] [cyan", "[] [cy an] [cyan"},
      {"[0s][cyan]", "[0s]\x1b[36m\x1b[0m"},
      {"", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(translateMarkup(line), expected) << line;
}

}  // namespace
