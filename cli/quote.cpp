#include "cli/quote.hpp"

#include "cli/printable.hpp"

namespace kest::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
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

// Appends one character of `text` (at its start) in escaped form; returns its length.
std::size_t appendEscaped(std::string& out, std::string_view text, char quoteChar) {
  DecodedRune d = decodeRune(text);
  if (!d.valid) {
    out += "\\x";
    appendHex(out, static_cast<unsigned char>(text[0]), 2);
    return 1;
  }
  char32_t r = d.rune;
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
  } else if (isPrintable(r)) {
    appendUtf8(out, r);
  } else {
    switch (r) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          out += "\\x";
          appendHex(out, r, 2);
        } else if (r < 0x10000) {
          out += "\\u";
          appendHex(out, r, 4);
        } else {
          out += "\\U";
          appendHex(out, r, 8);
        }
    }
  }
  return d.length;
}

bool canBackquote(std::string_view text) {
  while (!text.empty()) {
    DecodedRune d = decodeRune(text);
    if (!d.valid || d.rune == 0xFEFF || d.rune == '`' || d.rune == 0x7F || (d.rune < 0x20 && d.rune != '\t')) {
      return false;
    }
    text.remove_prefix(d.length);
  }
  return true;
}

}  // namespace

DecodedRune decodeRune(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const DecodedRune invalid{0xFFFD, 1, false};
  if (text.empty()) return invalid;
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length;
  char32_t rune;
  char32_t minimum;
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
    if ((byte(i) & 0xC0) != 0x80) return invalid;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
  return {rune, length, true};
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) text.remove_prefix(appendEscaped(out, text, '"'));
  out += '"';
  return out;
}

std::string quoteLetter(std::string_view text) {
  std::string out = "'";
  if (!text.empty()) appendEscaped(out, text, '\'');
  out += '\'';
  return out;
}

std::string quoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += canBackquote(items[i]) ? "`" + items[i] + "`" : quote(items[i]);
  }
  return out + "]";
}

std::string plainList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

}  // namespace kest::cli
