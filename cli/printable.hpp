#pragma once
// Whether a character may be shown as it is inside a quoted text: letters, marks,
// numbers, punctuation, symbols and the ASCII space are printable; controls,
// format characters, unassigned code points and other spaces are not.

namespace kest::cli {

bool isPrintable(char32_t rune);

}  // namespace kest::cli
