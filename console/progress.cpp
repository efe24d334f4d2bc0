/*
 * Draws a progress line that is rewritten in place with "\r": a bar when the total is known, a
 * spinner when it is kUncounted. The settings functions choose the look and bind clock, width and
 * output to a stream. Each advance takes the mutex, updates the count, rate samples and
 * percentage, and then calls draw, which throttles, completes or redraws the line. The line
 * builders read that shared state and need the start time that draw sets first.
 */
#include "console/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

// Fixed wording (README.md, Layout): the frames, the fill character, the unit word and the line layouts.

namespace kest::console {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A sample of steps becomes a rate once it spans more than this.
constexpr duration<double> kRateSample{0.5};
// Each sample spans more than half a second, so a full window averages over at least the last 5
// seconds.
constexpr std::size_t kMaxRates = 10;
constexpr int kFallbackColumns = 80;
// Columns of the counted line besides the description, the bar and the texts
// G, E and R: "%4d%% " is 6, the two bar ends 2, spaces and brackets 6.
constexpr int kFixedColumns = 14;

// The spinner's frames: Braille cells whose dots run round the cell, one per frame interval.
constexpr std::string_view kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::string_view kFill = "█";

// A real number rounded to whole, ties to even, in decimal.
std::string wholeNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::nearbyint(value));
  return text;
}

// Columns a text takes on screen: one per code point.
int displayWidth(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the three bytes of "█"
  // count as one column.
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::int64_t wholeSeconds(ProgressClock::duration span) {
  return std::max<std::int64_t>(0, duration_cast<seconds>(span).count());
}

// The callbacks capture the stream by value rather than the settings, so they stay valid when the
// settings are moved into a renderer.
ProgressSettings withStream(ProgressSettings settings) {
  const Stream stream = settings.stream;
  settings.now = [] { return ProgressClock::now(); };
  settings.terminalWidth = [stream] { return console::terminalWidth(stream); };
  settings.write = [stream](std::string_view bytes) { return console::write(stream, bytes); };
  settings.commit = [stream] { commitToDevice(stream); };
  return settings;
}

}  // namespace

// With fullWidth set, countedLine replaces the bar width of 10 by whatever room the terminal
// leaves.
ProgressSettings progressBarSettings(std::string description) {
  ProgressSettings s;
  s.description = std::move(description);
  s.stream = Stream::Err;
  s.barWidth = 10;
  s.fullWidth = true;
  s.throttle = milliseconds(65);
  s.showCount = true;
  s.showRate = true;
  s.drawAtCreation = true;
  s.completionText = "\n";
  return withStream(std::move(s));
}

// With an uncounted total no bar is drawn; the width of 40 only becomes the number at which the
// renderer's count wraps.
ProgressSettings spinnerSettings(std::string description) {
  ProgressSettings s;
  s.description = std::move(description);
  s.stream = Stream::Out;
  s.barWidth = 40;
  s.showElapsed = true;
  s.colourMarkup = true;
  s.frameInterval = milliseconds(100);
  return withStream(std::move(s));
}

// Minutes appear from 60 seconds on, even when they are 0: 59 gives "59s", 3600 gives "1h0m0s" and
// 3725 gives "1h2m5s".
std::string formatDuration(std::int64_t total) {
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total / 60 % 60;
  const std::int64_t secs = total % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (total >= 60) text += std::to_string(minutes) + "m";
  return text + std::to_string(secs) + "s";
}

// Picks the first unit in which the rate exceeds 1, else hours: 0.5 per second gives "30 it/min",
// and 0.01 gives "36 it/hr" because 0.6 per minute is too small.
std::string formatRate(double perSecond) {
  if (perSecond > 1) return wholeNumber(perSecond) + " it/s";
  if (60 * perSecond > 1) return wholeNumber(60 * perSecond) + " it/min";
  return wholeNumber(3600 * perSecond) + " it/hr";
}

// Turns [cyan] and [reset] into colour sequences and copies other brackets unchanged, which keeps
// the spinner's own elapsed time, such as "[5s]", intact. A line with any replacement ends in a
// reset so that the colour doesn't run on.
std::string translateMarkup(std::string_view line) {
  auto isNameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  std::string out;
  bool replaced = false;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '[') {
      std::size_t end = i + 1;
      while (end < line.size() && isNameChar(line[end])) ++end;
      if (end > i + 1 && end < line.size() && line[end] == ']') {
        const std::string_view name = line.substr(i + 1, end - i - 1);
        const char* code = name == "cyan" ? "36" : name == "reset" ? "0" : nullptr;
        if (code != nullptr) {
          out += "\x1b[";
          out += code;
          out += 'm';
          replaced = true;
        } else {
          out += line.substr(i, end - i + 1);
        }
        i = end + 1;
        continue;
      }
    }
    out += line[i++];
  }
  if (replaced) out += "\x1b[0m";
  return out;
}

// An uncounted total becomes at least 1, because the count is taken modulo it. A negative counted
// total becomes 0.
ProgressRenderer::ProgressRenderer(std::int64_t total, ProgressSettings settings)
    : uncounted_(total == kUncounted),
      total_(total == kUncounted ? std::max(1, settings.barWidth) : std::max<std::int64_t>(0, total)),
      settings_(std::move(settings)) {
  std::lock_guard lock(mutex_);
  if (settings_.drawAtCreation) draw(settings_.now());
}

bool ProgressRenderer::advance(std::int64_t steps) {
  std::lock_guard lock(mutex_);
  return advanceLocked(steps);
}

bool ProgressRenderer::finish() {
  {
    // The lock must end with this block, since advance takes the same mutex again. Setting the
    // count to the total makes the advance by 0 reach draw's completing branch.
    std::lock_guard lock(mutex_);
    count_ = total_;
    if (!uncounted_) items_ = static_cast<double>(total_);
  }
  return advance(0);
}

bool ProgressRenderer::advanceLocked(std::int64_t steps) {
  // Leaves before the divisions by the total below.
  if (total_ == 0) return false;
  const auto now = settings_.now();
  // A wrapped spinner count stays below its total, so only finish() can complete a spinner. The
  // outer test keeps a count that has reached the total from wrapping back to 0.
  if (count_ < total_) count_ = uncounted_ ? (count_ + steps) % total_ : count_ + steps;
  items_ += static_cast<double>(steps);

  if (!sampleStart_) sampleStart_ = now;
  sampleSteps_ += static_cast<double>(steps);
  const duration<double> sampled = now - *sampleStart_;
  // A sample of 30 steps over 0.6 s is stored as 50 per second, and then a new sample starts from
  // now.
  if (sampled > kRateSample) {
    recentRates_.push_back(sampleSteps_ / sampled.count());
    if (recentRates_.size() > kMaxRates) recentRates_.pop_front();
    sampleStart_ = now;
    sampleSteps_ = 0;
  }

  // count/total in exact whole-number arithmetic: 29 of 100 is 29 %, not 28.
  filled_ = settings_.barWidth * count_ / total_;
  percent_ = static_cast<int>(100 * count_ / total_);
  const bool percentChanged = percent_ != previousPercent_ && percent_ > 0;
  previousPercent_ = percent_;

  // An overshoot, such as 8 + 5 of 10, draws nothing and returns false; finish() sets the count
  // back to the total.
  if (count_ > total_) return false;
  // The spinner's frame follows the clock, not the count: every advance redraws it,
  // the one that wraps the count to 0 too.
  if (uncounted_ || percentChanged || settings_.showRate || settings_.showCount) return draw(now);
  return true;
}

bool ProgressRenderer::writePiece(std::string_view piece) {
  if (!settings_.write(piece)) return false;
  settings_.commit();
  return true;
}

bool ProgressRenderer::draw(ProgressClock::time_point now) {
  // The first draw fixes the start time. Later ones inside the throttle interval are skipped and
  // still count as success, but a count at the total gets past the throttle so that the final line
  // appears.
  if (!startedAt_) {
    startedAt_ = now;
  } else if (lastDrawnAt_ && now - *lastDrawnAt_ < settings_.throttle && count_ < total_) {
    return true;
  }

  if (!finished_ && drawnBefore_ && !writePiece("\r")) return false;

  if (!finished_ && count_ >= total_) {
    // Set before writing, so the completing line and its closing text are tried once, and later
    // draws write nothing.
    finished_ = true;
    writePiece(uncounted_ ? uncountedLine(now) : countedLine(now, Draw::Completing));
    if (!settings_.completionText.empty()) settings_.write(settings_.completionText);
    return true;
  }
  if (finished_) return true;

  if (!writePiece(uncounted_ ? uncountedLine(now) : countedLine(now, Draw::Ongoing))) return false;
  drawnBefore_ = true;
  lastDrawnAt_ = now;
  return true;
}

std::string ProgressRenderer::countedLine(ProgressClock::time_point now, Draw stage) const {
  const bool completing = stage == Draw::Completing;
  const duration<double> sinceStart = now - *startedAt_;
  double rate = 0;
  // While running, the rate is the mean of the recent samples. Before the first sample, and on the
  // completing line, it is all items over the whole time.
  if (!recentRates_.empty() && !completing) {
    rate = std::accumulate(recentRates_.begin(), recentRates_.end(), 0.0) / static_cast<double>(recentRates_.size());
  } else if (sinceStart.count() > 0) {
    rate = items_ / sinceStart.count();
  }

  std::string group;
  if (settings_.showCount || settings_.showRate) {
    group = "(";
    if (settings_.showCount) group += wholeNumber(items_) + "/" + std::to_string(total_);
    if (settings_.showCount && settings_.showRate) group += ", ";
    if (settings_.showRate) group += formatRate(rate);
    group += ")";
  }

  const std::string elapsed = formatDuration(wholeSeconds(now - *startedAt_));
  double left = rate > 0 ? static_cast<double>(total_ - count_) / rate : 0;
  // The upper bound keeps the conversion to a 64-bit integer in range when the rate is tiny.
  left = std::clamp(std::trunc(left), 0.0, 1e15);
  const std::string remaining = formatDuration(static_cast<std::int64_t>(left));

  std::int64_t width = settings_.barWidth;
  std::int64_t filled = filled_;
  if (settings_.fullWidth) {
    int columns = settings_.terminalWidth();
    if (columns <= 0) columns = kFallbackColumns;
    // On 80 columns, a 5-column description, "(50/100, 25 it/s)" (17) and two times of "2s" leave
    // 80 - 5 - 17 - 2 - 2 - 14 = 40 for the bar, 20 of them filled at 50 %.
    width = std::int64_t{columns} - displayWidth(settings_.description) - std::ssize(group) - std::ssize(elapsed) -
            std::ssize(remaining) - kFixedColumns;
    filled = percent_ * width / 100;
  }

  char percentField[16];
  std::snprintf(percentField, sizeof percentField, "%4d%% ", percent_);
  std::string line = "\r" + settings_.description + percentField + "|";
  for (std::int64_t i = 0; i < filled; ++i) line += kFill;
  // On a narrow terminal the width can be negative; the loop above then adds nothing and this adds
  // no spaces, so only the texts remain.
  line.append(static_cast<std::size_t>(std::max<std::int64_t>(0, width - filled)), ' ');
  line += "| " + group;
  if (percent_ < 100) line += " [" + elapsed + ":" + remaining + "]";
  return line;
}

std::string ProgressRenderer::uncountedLine(ProgressClock::time_point now) const {
  const auto sinceStart = now - *startedAt_;
  // A zero or negative interval falls back to 100 ms, which keeps the division below valid. At 350
  // ms that gives frame 3, and after 10 frames the cycle restarts.
  const auto frameTime = settings_.frameInterval.count() > 0 ? settings_.frameInterval : milliseconds(100);
  const auto frame = duration_cast<milliseconds>(sinceStart).count() / frameTime.count() % std::ssize(kFrames);
  std::string line = "\r";
  line += kFrames[std::max<std::int64_t>(0, frame)];
  line += " " + settings_.description + "  ";
  if (settings_.showElapsed) line += "[" + formatDuration(wholeSeconds(sinceStart)) + "] ";
  return settings_.colourMarkup ? translateMarkup(line) : line;
}

}  // namespace kest::console
