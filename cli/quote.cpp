/*
 * Escapes or quotes user texts for messages, reading them one decoded character at a time. quote
 * and quoteLetter share appendEscaped, whose returned length tells quote how far to advance;
 * quoteList picks back quotes or quote for each item, and plainList only makes its items visible.
 */
#include "cli/quote.hpp"

#include "base/utf8.hpp"
#include "base/visible_text.hpp"
#include "cli/printable.hpp"

namespace kest::cli {

namespace {

// Appends one character of `text` (at its start) in escaped form; returns its length.
std::size_t appendEscaped(std::string& out, std::string_view text, char quoteChar) {
  const base::DecodedRune d = base::decodeRune(text);
  if (!d.valid) {
    base::appendEscapedByte(out, static_cast<unsigned char>(text[0]));
  } else if (d.rune == static_cast<char32_t>(quoteChar) || d.rune == '\\') {
    out += '\\';
    out += static_cast<char>(d.rune);
  } else if (isPrintable(d.rune)) {
    out.append(text.substr(0, d.length));
  } else {
    base::appendEscapedRune(out, d.rune);
  }
  return d.length;
}

// Back quotes show a text as it is, so only texts without controls may stand in them.
bool canBackquote(std::string_view text) {
  while (!text.empty()) {
    base::DecodedRune d = base::decodeRune(text);
    // Nothing can be escaped between back quotes, so a back quote would end the text early and a
    // byte order mark would stay unseen; such items go through quote instead.
    if (!d.valid || d.rune == 0xFEFF || d.rune == '`' || (base::isControlCharacter(d.rune) && d.rune != '\t')) {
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
    out += base::visibleText(items[i]);
  }
  return out + "]";
}

}  // namespace kest::cli
