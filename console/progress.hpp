#pragma once
// The progress renderer keeps one terminal line up to date by redrawing it after a
// carriage return. Counted, it is the progress bar (percent, bar, count, rate,
// elapsed and remaining time); uncounted, it is the busy spinner (an animated
// frame, the description and the elapsed time, redrawn at every advance: the
// caller advances it once per frame interval, and that loop is its only clock).
// One implementation serves both; the settings say which.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminal.hpp"

namespace kest::console {

// The total of a renderer that counts nothing: the busy spinner.
inline constexpr std::int64_t kUncounted = -1;

using ProgressClock = std::chrono::steady_clock;

struct ProgressSettings {
  std::string description;  // shown before the bar, or after the spinner frame
  Stream stream = Stream::Err;
  int barWidth = 10;  // cells of the bar; uncounted: the cycle length of the count
  bool fullWidth = false;  // size the bar to the terminal width at every draw
  std::chrono::milliseconds throttle{0};  // shortest time between ordinary draws
  bool showCount = false;
  bool showRate = false;
  bool showElapsed = false;  // uncounted line: elapsed time
  bool drawAtCreation = false;
  std::string completionText;  // written once after the completion draw
  bool colourMarkup = false;  // translate [cyan] and [reset] in the line
  std::chrono::milliseconds frameInterval{0};  // spinner frame time, and how often it is advanced

  // Where the renderer meets the system; filled from `stream` by the two
  // configurations below, replaced in tests.
  std::function<ProgressClock::time_point()> now;
  std::function<int()> terminalWidth;  // columns; 0 when unknown (80 is used then)
  std::function<bool(std::string_view)> write;  // one piece, unbuffered
  std::function<void()> commit;  // commit the stream to its device
};

// The progress bar: standard error, full width, 65 ms throttle, count and rate,
// drawn at creation, "\n" on standard error when it completes.
ProgressSettings progressBarSettings(std::string description);

// The busy spinner: standard output, uncounted cycle of 40, elapsed time, colour
// markup, Braille frames every 100 ms.
ProgressSettings spinnerSettings(std::string description);

class ProgressRenderer {
 public:
  // `total` steps, 0 or more, or kUncounted. Draws at once when the settings say so.
  ProgressRenderer(std::int64_t total, ProgressSettings settings);
  ProgressRenderer(const ProgressRenderer&) = delete;
  ProgressRenderer& operator=(const ProgressRenderer&) = delete;

  // Adds steps and redraws as needed (uncounted: always). False when the total is 0,
  // the count went past the total, or a write failed.
  bool advance(std::int64_t steps);

  // Brings the count to the total and makes the completion draw; once finished the
  // renderer never writes again.
  bool finish();

 private:
  bool advanceLocked(std::int64_t steps);
  bool draw(ProgressClock::time_point now);
  enum class Draw { Ongoing, Completing };
  std::string countedLine(ProgressClock::time_point now, Draw stage) const;
  std::string uncountedLine(ProgressClock::time_point now) const;
  bool writePiece(std::string_view piece);

  const bool uncounted_;
  const std::int64_t total_;
  const ProgressSettings settings_;

  std::int64_t count_ = 0;
  double items_ = 0;
  int percent_ = 0;
  int previousPercent_ = 0;
  std::int64_t filled_ = 0;
  std::optional<ProgressClock::time_point> startedAt_;
  std::optional<ProgressClock::time_point> lastDrawnAt_;
  std::optional<ProgressClock::time_point> sampleStart_;
  double sampleSteps_ = 0;
  std::deque<double> recentRates_;
  bool drawnBefore_ = false;
  bool finished_ = false;

  std::mutex mutex_;
};

// Pieces of the line, exposed for tests.

// Whole seconds as 0s, 59s, 1m0s, 1h0m0s, 2h3m4s.
std::string formatDuration(std::int64_t seconds);

// A rate in steps per second as "2 it/s", "60 it/min" or "0 it/hr".
std::string formatRate(double perSecond);

// Replaces [cyan] and [reset] by their escape sequences; other [words] stay. When
// anything was replaced, the reset sequence is appended.
std::string translateMarkup(std::string_view line);

}  // namespace kest::console
