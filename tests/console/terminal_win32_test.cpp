#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "console/terminal.hpp"

namespace {

using kest::console::Stream;

// Puts a handle in place of standard output for one test; the C library's own
// stream (where the test runner reports) keeps its handle.
class StandardOutput {
 public:
  explicit StandardOutput(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutput() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

std::string readAll(HANDLE handle) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

const std::string kText = "\xF0\x9F\x9A\x80 \xE2\x96\x88 \xE2\xA0\x8B \xE2\x9C\xA8\r\n";  // 🚀 █ ⠋ ✨

// The pipe of a Cygwin or MSYS terminal counts as a terminal but gets the UTF-8
// bytes unchanged and has no window width; an ordinary pipe is no terminal.
TEST(TerminalWin32Test, PseudoTerminalPipeAndOrdinaryPipe) {
  const std::wstring path =
      L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty" + std::to_wstring(GetCurrentProcessId()) + L"-to-master";
  HANDLE server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 65536, 65536, 0, nullptr);
  HANDLE client = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  {
    StandardOutput out(client);
    EXPECT_TRUE(kest::console::isTerminal(Stream::Out));
    EXPECT_EQ(kest::console::terminalWidth(Stream::Out), 0);
    EXPECT_TRUE(kest::console::write(Stream::Out, kText));
  }
  CloseHandle(client);
  EXPECT_EQ(readAll(server), kText);
  CloseHandle(server);

  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  StandardOutput out(write);
  EXPECT_FALSE(kest::console::isTerminal(Stream::Out));
  CloseHandle(read);
  // Nobody reads any more: the write fails instead of ending the program.
  EXPECT_FALSE(kest::console::write(Stream::Out, "lost"));
  CloseHandle(write);
}

TEST(TerminalWin32Test, FileGetsExactBytes) {
  wchar_t dir[MAX_PATH], name[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
  ASSERT_NE(GetTempFileNameW(dir, L"kst", 0, name), 0u);
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StandardOutput out(file);
    EXPECT_FALSE(kest::console::isTerminal(Stream::Out));
    EXPECT_EQ(kest::console::terminalWidth(Stream::Out), 0);
    EXPECT_TRUE(kest::console::write(Stream::Out, kText));
    EXPECT_TRUE(kest::console::write(Stream::Out, ""));
    kest::console::commitToDevice(Stream::Out);
  }
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  EXPECT_EQ(readAll(file), kText);
  CloseHandle(file);
  DeleteFileW(name);
}

TEST(TerminalWin32Test, MissingStreamDiscardsOutput) {
  StandardOutput out(nullptr);
  EXPECT_FALSE(kest::console::write(Stream::Out, "x"));
  EXPECT_FALSE(kest::console::writeStatus("x"));
  EXPECT_FALSE(kest::console::isTerminal(Stream::Out));
  EXPECT_EQ(kest::console::terminalWidth(Stream::Out), 0);
  kest::console::commitToDevice(Stream::Out);
  kest::console::setUpConsole();
}

// The test runner is started by the test driver, not by the desktop.
TEST(TerminalWin32Test, NotStartedFromDesktop) { EXPECT_FALSE(kest::console::startedFromDesktop()); }

// A console without escape-sequence processing: status colours become console
// attributes (the background kept, the reset going back to the start-up
// attributes) and the sequences never reach the screen; the set-up then turns
// processing on, but the status stream keeps translating.
// (Under wine this needs a console on a terminal: the end-to-end tests run it there.)
TEST(TerminalWin32Test, ConsoleWithoutEscapeProcessingTranslatesColours) {
  auto openConsole = [] {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE console = openConsole();
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) {
    CloseHandle(console);
    AllocConsole();
    console = openConsole();
  }
  if (!GetConsoleMode(console, &mode)) GTEST_SKIP() << "no usable console here";
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before));
  ASSERT_TRUE(SetConsoleMode(console, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
  const WORD start = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  ASSERT_TRUE(SetConsoleTextAttribute(console, start));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
  const COORD origin = info.dwCursorPosition;
  StandardOutput out(console);

  kest::console::setUpConsole();
  ASSERT_TRUE(GetConsoleMode(console, &mode));
  EXPECT_EQ(mode & (ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING),
            DWORD{ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING});
  EXPECT_TRUE(kest::console::isTerminal(Stream::Out));
  EXPECT_EQ(kest::console::terminalWidth(Stream::Out), info.srWindow.Right - info.srWindow.Left + 1);

  const std::pair<const char*, WORD> colours[] = {
      {"\x1b[31m", BACKGROUND_BLUE | FOREGROUND_RED},
      {"\x1b[32m", BACKGROUND_BLUE | FOREGROUND_GREEN},
      {"\x1b[33m", BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN},
      {"\x1b[36m", BACKGROUND_BLUE | FOREGROUND_GREEN | FOREGROUND_BLUE},
      {"\x1b[0m", start},
  };
  for (const auto& [sequence, attributes] : colours) {
    EXPECT_TRUE(kest::console::writeStatus(sequence));
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
    EXPECT_EQ(info.wAttributes, attributes) << sequence + 1;
  }
  EXPECT_TRUE(kest::console::writeStatus("\x1b[32mok \xE2\x96\x88\x1b[0m"));
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
  EXPECT_EQ(info.wAttributes, start);

  wchar_t shown[4] = {};
  WORD shownAttributes[4] = {};
  DWORD count = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(console, shown, 4, origin, &count));
  EXPECT_EQ(std::wstring(shown, count), L"ok \u2588");
  ASSERT_TRUE(ReadConsoleOutputAttribute(console, shownAttributes, 4, origin, &count));
  EXPECT_EQ(shownAttributes[0], BACKGROUND_BLUE | FOREGROUND_GREEN);

  SetConsoleTextAttribute(console, before.wAttributes);
  CloseHandle(console);
}

}  // namespace
