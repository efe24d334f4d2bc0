#pragma once
// Text from outside the program (file and directory names, bookmark titles, arguments,
// messages of libraries) on its way to a terminal. A terminal takes control characters
// in such text as commands: ESC starts sequences that set the window title, clear the
// screen or remap keys. These helpers write every such character in an escaped, visible
// form instead: C0 controls other than tab, DEL, C1 controls, and bytes that are not
// well-formed UTF-8. Everything else, non-ASCII characters included, stays byte for byte.

#include <string>
#include <string_view>

namespace kest::base {

// `text` with the characters above escaped: \a \b \f \n \r \v for those controls, \xHH
// for the other C0 controls, for DEL and for each byte that is not well-formed UTF-8,
// \u0080 to \u009f for the C1 controls. Backslashes stay as they are (Windows paths).
std::string visibleText(std::string_view text);

// The same with line feeds kept: for a whole message whose line breaks are the program's
// own, around parts that were already made visible.
std::string visibleLines(std::string_view text);

// C0 controls (tab and line feed included), DEL and C1 controls.
bool isControlCharacter(char32_t rune);

// Escaped forms shared with quoting: one character as \a \b \f \n \r \t \v, \xHH below
// U+0020 and for DEL, \uHHHH up to U+FFFF, \UHHHHHHHH above; one raw byte as \xHH.
void appendEscapedRune(std::string& out, char32_t rune);
void appendEscapedByte(std::string& out, unsigned char byte);

}  // namespace kest::base
