#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/terminal.hpp"

namespace kest::console {

namespace {

int descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

// A write to a pipe whose reader has gone must fail like any other write rather
// than end the process; done once, before the first write.
void ignoreBrokenPipes() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;  // used only for its initialisation, once
}

}  // namespace

bool write(Stream stream, std::string_view bytes) {
  ignoreBrokenPipes();
  const int fd = descriptor(stream);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool isTerminal(Stream stream) { return ::isatty(descriptor(stream)) == 1; }

int terminalWidth(Stream stream) {
  winsize size{};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void commitToDevice(Stream stream) {
  const int fd = descriptor(stream);
  struct stat info {};
  // A request only: its result matters to nothing drawn (see the header).
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) (void)::fsync(fd);
}

bool startedFromDesktop() { return false; }

void setUpConsole() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is this one.
      const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
  }
  ignoreBrokenPipes();
}

bool writeStatus(std::string_view bytes) { return write(Stream::Out, bytes); }

}  // namespace kest::console
