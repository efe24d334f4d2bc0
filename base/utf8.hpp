#pragma once
// UTF-8, the program's one text encoding: reading characters, writing them, and
// cutting a text without splitting a character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kest::base {

// One UTF-8 character: its code point and byte length. An invalid or truncated
// sequence, an overlong form or a surrogate yields `valid == false`, U+FFFD and length 1.
struct DecodedRune {
  char32_t rune;
  std::size_t length;
  bool valid;
};
DecodedRune decodeRune(std::string_view text);

// The code points of `text`; nothing when any of it is not well-formed UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);

// Appends the UTF-8 form of `rune` (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t rune);

// The length of the longest start of `text` of at most `maxBytes` bytes that does not end
// inside a character: what is left when `text` is cut to fit `maxBytes`.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes);

// The length of the next piece when `text` is converted in pieces of at most `maxBytes`
// (> 0) bytes: it ends on a character's boundary where the piece holds one, and is never
// empty while text is left, so that a run of stray continuation bytes cannot stall the loop.
std::size_t utf8PieceLength(std::string_view text, std::size_t maxBytes);

}  // namespace kest::base
