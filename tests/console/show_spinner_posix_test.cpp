// The busy spinner routine (processor/pdf.hpp) as it writes to standard output.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/stop_signal.hpp"
#include "processor/pdf.hpp"

namespace {

// Rewinds first, because the duplicated descriptor the spinner writes through shares this one's
// offset, which is at the end by then.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  ::lseek(fd, 0, SEEK_SET);
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

TEST(ShowSpinnerTest, SpinsUntilStoppedThenEndsItsLine) {
  char path[] = "/tmp/kest-spinner-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  // The duplicate keeps the real standard output reachable. It goes back in place before any check
  // on the output, since the test framework reports there.
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);

  kest::console::StopSignal stop;
  std::thread spinner([&] { kest::processor::showSpinner("Merging PDFs...", stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(350));  // a few frames; any number will do
  stop.send(true);
  // Joined before standard output is restored, so that the final draw and its line feed still land
  // in the file.
  spinner.join();

  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  const std::string output = readAll(file);
  ::close(file);

  ASSERT_TRUE(output.starts_with("\r⠋ \x1b[36mMerging PDFs...\x1b[0m  [0s] \x1b[0m")) << output;
  ASSERT_TRUE(output.ends_with("\x1b[0m\n")) << output;
  // Every redraw is a return and a whole line: frame, coloured name, elapsed time.
  const std::vector<std::string> frames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
  std::vector<std::string> lines;
  std::string body = output.substr(0, output.size() - 1);
  // Each step starts on a carriage return and cuts up to the next one: "\rA\rB" gives "A" and "B".
  // Two returns in a row enclose nothing and add no line.
  for (std::size_t at = 0; at < body.size();) {
    std::size_t next = body.find('\r', at + 1);
    if (next == std::string::npos) next = body.size();
    if (next > at + 1)
      lines.push_back(body.substr(at + 1, next - at - 1));
    else
      EXPECT_EQ(body[at], '\r');
    at = next;
  }
  EXPECT_GE(lines.size(), 2u) << "the first draw and the final one";
  for (const std::string& line : lines) {
    // Every frame is a braille character of three UTF-8 bytes, so the fixed part starts at byte 3.
    const std::string frame = line.substr(0, 3);
    EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end()) << line;
    EXPECT_EQ(line.substr(3), " \x1b[36mMerging PDFs...\x1b[0m  [0s] \x1b[0m");
  }
}

}  // namespace
