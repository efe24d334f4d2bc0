/*
 * Runs the console functions against real descriptors: a pseudo-terminal, pipes, a file and a
 * closed stream. Each is put in place of standard error by a scoped guard, and what arrives is
 * then read from the other end or measured. The guard must end before the results of a pipe are
 * complete, since standard error is itself a duplicate of the write end.
 */
#include "console/terminal.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace kest::console;

// Puts `replacement` in place of standard error for the guard's lifetime (or
// closes it when replacement is -1). Standard error, because the test framework
// reports on standard output.
class StderrSwap {
 public:
  // The duplicate is taken before standard error is replaced or closed, as the destructor needs it
  // to restore the stream.
  explicit StderrSwap(int replacement) : saved_(::dup(STDERR_FILENO)) {
    if (replacement >= 0) {
      ::dup2(replacement, STDERR_FILENO);
    } else {
      ::close(STDERR_FILENO);
    }
  }
  ~StderrSwap() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Owns both ends. A test that closes one early sets it to -1, so the destructor doesn't close a
// number that may since have been reused.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

TEST(TerminalPosixTest, PseudoTerminalIsATerminalWithItsWidth) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The size is set on the master and read through the slave, so each round shows that the width
  // is queried afresh.
  for (unsigned short columns : {std::uint16_t{123}, std::uint16_t{40}, std::uint16_t{300}}) {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    StderrSwap swap(slave);
    EXPECT_TRUE(isTerminal(Stream::Err));
    EXPECT_EQ(terminalWidth(Stream::Err), columns);
  }
  {
    StderrSwap swap(slave);
    EXPECT_TRUE(write(Stream::Err, "héllo ⠋\r\n"));
  }
  char buffer[64] = {};
  const ssize_t got = ::read(master, buffer, sizeof buffer);
  EXPECT_GT(got, 0);
  // Searches for the text instead of comparing everything, because the terminal's output
  // processing may alter the line ending.
  EXPECT_NE(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0).find("héllo ⠋"), std::string::npos);
  ::close(slave);
  ::close(master);
}

TEST(TerminalPosixTest, PipesAndFilesAreNoTerminals) {
  Pipe pipe;
  {
    StderrSwap swap(pipe.write);
    EXPECT_FALSE(isTerminal(Stream::Err));
    EXPECT_EQ(terminalWidth(Stream::Err), 0);
    commitToDevice(Stream::Err);  // not a file: nothing to do, nothing breaks
  }
  char path[] = "/tmp/kest-terminal-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  {
    StderrSwap swap(file);
    EXPECT_FALSE(isTerminal(Stream::Err));
    EXPECT_EQ(terminalWidth(Stream::Err), 0);
    EXPECT_TRUE(write(Stream::Err, "\rline"));
    commitToDevice(Stream::Err);
  }
  struct stat info {};
  ::fstat(file, &info);
  // One carriage return and four letters: a file gets the bytes unchanged, with nothing added.
  EXPECT_EQ(info.st_size, 5);
  ::close(file);
  ::unlink(path);
}

TEST(TerminalPosixTest, LargeWriteArrivesWhole) {
  Pipe pipe;
  std::string payload;
  // Numbered lines make a lost or repeated piece visible, and the three-byte block lets a partial
  // write end inside a character.
  for (int i = 0; payload.size() < (1u << 20); ++i) payload += std::to_string(i) + "█\n";
  std::string received;
  // The reader must run during the write: a payload of 1 MiB exceeds the usual pipe capacity, and
  // the write would otherwise block for good.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipe.read, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
  });
  {
    // Ends before the pipe's own write end is closed; a remaining duplicate would keep the reader
    // from seeing the end of the data.
    StderrSwap swap(pipe.write);
    EXPECT_TRUE(write(Stream::Err, payload));
  }
  ::close(pipe.write);
  pipe.write = -1;
  reader.join();
  EXPECT_EQ(received, payload);
}

TEST(TerminalPosixTest, ClosedStreamsFailWithoutEndingTheProcess) {
  {
    Pipe pipe;
    ::close(pipe.read);
    pipe.read = -1;
    StderrSwap swap(pipe.write);
    EXPECT_FALSE(write(Stream::Err, "nobody reads this\n"));  // no SIGPIPE: we are still here
  }
  {
    StderrSwap swap(-1);
    EXPECT_FALSE(write(Stream::Err, "no stream\n"));
    EXPECT_FALSE(isTerminal(Stream::Err));
    EXPECT_EQ(terminalWidth(Stream::Err), 0);
    commitToDevice(Stream::Err);
  }
  EXPECT_TRUE(write(Stream::Err, ""));
}

TEST(TerminalPosixTest, SetUpOpensAMissingStreamOnTheNullDevice) {
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  StderrSwap swap(-1);
  setUpConsole();
  struct stat opened {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &opened), 0);
  // Compares the device numbers, which identify the null device whatever path it was opened by.
  EXPECT_EQ(opened.st_rdev, null.st_rdev);
  EXPECT_TRUE(write(Stream::Err, "discarded\n"));
}

TEST(TerminalPosixTest, NeverStartedFromADesktop) { EXPECT_FALSE(startedFromDesktop()); }

}  // namespace
