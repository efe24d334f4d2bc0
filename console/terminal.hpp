#pragma once
// The program's two terminal streams: unbuffered writes, whether a stream is a
// terminal, how wide its window is, and committing a stream that is a file.
// Every byte the program prints goes through `write`, so output of the status
// printer, the progress renderer and the command framework never interleaves
// within one piece and never waits in a buffer.
//
// One implementation per platform: terminal_posix.cpp and terminal_win32.cpp.
// What the Windows side decides by pure rules (pseudo-terminal pipe names,
// colour sequences to console attributes) lives in console_rules.hpp.

#include <string_view>

namespace kest::console {

enum class Stream { Out, Err };

// Writes all of `bytes` (UTF-8) to the stream in one piece, retrying partial and
// interrupted writes. On a Windows console the text is written as UTF-16.
// Returns false when the stream is missing, closed or the write fails; never
// raises a signal (a closed pipe is an ordinary failure).
bool write(Stream stream, std::string_view bytes);

// Whether the stream is an interactive terminal (on Windows also the pipe of a
// Cygwin or MSYS pseudo-terminal).
bool isTerminal(Stream stream);

// The width of the stream's terminal window in columns; 0 when it can't be read
// (redirected to a file or a pipe, or no terminal at all).
int terminalWidth(Stream stream);

// Asks the system to commit the stream's buffers to the device when the stream is
// a regular file; the result is ignored.
void commitToDevice(Stream stream);

// Whether the process was started by the desktop's file manager (Windows: the
// parent process is explorer.exe). Always false elsewhere.
bool startedFromDesktop();

// Prepares the standard streams once at start, before anything is printed.
// POSIX: a missing standard stream is opened on the null device (so that no file
// the program opens later can take its place) and a closed pipe no longer ends
// the process. Windows: chooses the status stream and turns on escape-sequence
// processing for the console of standard output.
void setUpConsole();

// Writes to the status stream: standard output, or on a Windows console without
// escape-sequence processing the attribute translator in front of it.
bool writeStatus(std::string_view bytes);

}  // namespace kest::console
