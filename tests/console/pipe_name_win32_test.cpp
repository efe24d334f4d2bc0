/*
 * Asks Windows for the names of real pipes, where the rule tests use made-up strings. Each case
 * opens a pipe, reads the client end's name by both methods and feeds the answers to
 * isPtyMasterPipeName().
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "console/console_rules.hpp"
#include "console/pipe_name.hpp"

namespace {

using kest::console::isPtyMasterPipeName;
using kest::console::pipeName;
using kest::console::pipeNameFromFileInformation;
using kest::console::pipeNameFromObject;

// Both ends of a named pipe, closed at the end of the test.
struct NamedPipe {
  // The server end has to be created first, because OPEN_EXISTING fails while no pipe of that name
  // exists.
  explicit NamedPipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    client = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~NamedPipe() {
    CloseHandle(client);
    CloseHandle(server);
  }
  HANDLE server, client;
};

// Puts the process id into the name, so test processes running at the same time don't meet on one
// pipe.
std::wstring unique(const wchar_t* pattern) {
  wchar_t buffer[128];
  swprintf(buffer, 128, pattern, GetCurrentProcessId());
  return buffer;
}

// The client end that a program gets as its standard output tells its pipe's name,
// both ways, and the rule picks out the pseudo-terminal masters.
TEST(PipeNameWin32Test, NamesOfNamedPipes) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"msys-1888ae32e00d56aa-pty%lu-to-master", true},
      {L"cygwin-1234abcd-pty%lu-from-master", true},
      {L"msys-1888ae32e00d56aa-pty%lu-to-slave", false},
      {L"kest-test-%lu", false},
  };
  for (const auto& [pattern, isPty] : cases) {
    const std::wstring name = unique(pattern);
    NamedPipe pipe(name);
    ASSERT_NE(pipe.client, INVALID_HANDLE_VALUE) << GetLastError();
    // wchar_t is 16 bits wide on Windows, so the units copy over one to one.
    const std::u16string expected(name.begin(), name.end());

    const auto fromFile = pipeNameFromFileInformation(pipe.client);
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_EQ(*fromFile, u"\\" + expected);
    EXPECT_EQ(isPtyMasterPipeName(*fromFile), isPty);

    const auto fromObject = pipeNameFromObject(pipe.client);
    ASSERT_TRUE(fromObject.has_value());
    // The object's name carries the device path, while file information gives only the part after
    // it.
    EXPECT_EQ(*fromObject, u"\\Device\\NamedPipe\\" + expected);
    EXPECT_EQ(isPtyMasterPipeName(*fromObject), isPty);

    // The combined lookup must give the file information form, not the object form.
    EXPECT_EQ(pipeName(pipe.client), fromFile);
  }
}

TEST(PipeNameWin32Test, AnonymousPipeIsNoPseudoTerminal) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const auto name = pipeName(write);
  // Having no name and having one that the rule rejects are both fine here.
  EXPECT_FALSE(name && isPtyMasterPipeName(*name));
  CloseHandle(read);
  CloseHandle(write);
}

}  // namespace
