/*
 * Copies text while replacing control characters and malformed bytes by escapes. Both public
 * functions run the same loop, visible, and differ only in whether a line feed passes. The loop
 * takes printable ASCII directly and gives the rest to decodeRune, whose result decides between a
 * byte escape, a character escape and an unchanged copy.
 */
#include "base/visible_text.hpp"

#include "base/utf8.hpp"

namespace kest::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  // Goes from the highest digit down, so leading zeros are kept: 0x1B in two digits gives "1b", in
  // four "001b".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

enum class LineFeeds { Escaped, Kept };

std::string visible(std::string_view text, LineFeeds lineFeeds) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const unsigned char byte = static_cast<unsigned char>(text.front());
    if (byte >= 0x20 && byte < 0x7F) {  // the common case: printable ASCII
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    const DecodedRune d = decodeRune(text);
    if (!d.valid) {
      appendEscapedByte(out, byte);
    } else if (isControlCharacter(d.rune) && d.rune != '\t' && !(d.rune == '\n' && lineFeeds == LineFeeds::Kept)) {
      appendEscapedRune(out, d.rune);
    } else {
      out.append(text.substr(0, d.length));
    }
    text.remove_prefix(d.length);
  }
  return out;
}

}  // namespace

bool isControlCharacter(char32_t rune) { return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F); }

std::string visibleText(std::string_view text) { return visible(text, LineFeeds::Escaped); }

std::string visibleLines(std::string_view text) { return visible(text, LineFeeds::Kept); }

void appendEscapedRune(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

void appendEscapedByte(std::string& out, unsigned char byte) {
  out += "\\x";
  appendHex(out, byte, 2);
}

}  // namespace kest::base
