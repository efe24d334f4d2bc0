/*
 * Decodes, encodes and cuts UTF-8 by hand, without locale or library conversions. decodeRune holds
 * the rules for what is well formed, and decodeUtf8 applies it until the text is used up or a
 * sequence fails. The cutting functions look only at continuation bytes and do not validate the
 * text.
 */
#include "base/utf8.hpp"

#include <algorithm>

namespace kest::base {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

DecodedRune decodeRune(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The length is 1 even for a broken sequence, so a caller that steps over it moves on and tries
  // again at the next byte.
  const DecodedRune invalid{0xFFFD, 1, false};
  if (text.empty()) return invalid;
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length;
  char32_t rune;
  char32_t minimum;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, rune = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, rune = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(text[i])) return invalid;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below its minimum of
  // 0x800, and F4 90 80 80 to 0x110000.
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
  return {rune, length, true};
}

std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const DecodedRune d = decodeRune(text);
    if (!d.valid) return std::nullopt;
    out += d.rune;
    text.remove_prefix(d.length);
  }
  return out;
}

void appendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[n] is the first byte cut off; if it is a continuation byte, the cut splits a character
  // and moves back. For "a" followed by E2 82 AC and a limit of 3, n goes from 3 to 1.
  std::size_t n = maxBytes;
  while (n > 0 && isContinuation(text[n])) --n;
  return n;
}

std::size_t utf8PieceLength(std::string_view text, std::size_t maxBytes) {
  const std::size_t n = utf8PrefixLength(text, maxBytes);
  // With a limit of 2 and a three-byte character in front, the prefix is 0 and the piece takes 2
  // bytes, splitting the character.
  return n > 0 ? n : std::min(text.size(), maxBytes);
}

}  // namespace kest::base
