#pragma once
// Rules of the Windows console that are plain text and numbers. They are kept
// apart from terminal_win32.cpp so that every platform builds and tests them:
// which pipe names are the master side of a Cygwin or MSYS pseudo-terminal, how a
// written text splits into plain text and colour sequences, and which console
// text attributes a colour sequence stands for.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kest::console {

// Whether a pipe's name (as the system reports it) is the master side of a Cygwin
// or MSYS pseudo-terminal, such as "\msys-1888ae32e00d56aa-pty0-to-master": split at
// every "-", at least five parts; the first "\msys", "\cygwin",
// "\Device\NamedPipe\msys" or "\Device\NamedPipe\cygwin"; the second not empty;
// the third beginning with "pty"; the fourth "from" or "to"; the fifth "master".
bool isPtyMasterPipeName(std::string_view name);
// The same for a UTF-16 name as Windows gives it (characters outside ASCII can
// only make a name fail).
bool isPtyMasterPipeName(std::u16string_view name);

// One piece of written text: plain text, or the parameters of a colour sequence
// ESC "[" parameters "m" (parameters: digits and ";", possibly empty).
struct TextPiece {
  bool isColour;
  std::string_view text;  // the plain text, or the parameters
};

// Splits text into plain pieces and colour sequences, in order. Anything that is
// not a complete colour sequence stays plain text.
std::vector<TextPiece> splitColourSequences(std::string_view text);

// Console text attributes after applying the parameters of one colour sequence
// to `current`: "0" and an empty list give `reset`; 30 to 37 set the foreground
// (red 0x0004 when odd, green 0x0002, blue 0x0001 from the number's bits) at
// normal intensity, keeping the background; other numbers change nothing.
std::uint16_t applyColourParameters(std::uint16_t current, std::uint16_t reset, std::string_view parameters);

}  // namespace kest::console
