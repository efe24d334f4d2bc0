#include "cli/quote.hpp"

#include "base/utf8.hpp"
#include "cli/printable.hpp"

namespace kest::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Appends one character of `text` (at its start) in escaped form; returns its length.
std::size_t appendEscaped(std::string& out, std::string_view text, char quoteChar) {
  base::DecodedRune d = base::decodeRune(text);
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
    base::appendUtf8(out, r);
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
    base::DecodedRune d = base::decodeRune(text);
    if (!d.valid || d.rune == 0xFEFF || d.rune == '`' || d.rune == 0x7F || (d.rune < 0x20 && d.rune != '\t')) {
      return false;
    }
    text.remove_prefix(d.length);
  }
  return true;
}

}  // namespace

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
