/*
 * Decides by text and numbers alone, without calling the system, what a pipe name or a colour
 * sequence means. The pipe test and the colour parameters share one splitter. Written text is
 * first cut into pieces, and the parameters of each colour piece can then be applied to the
 * current attributes.
 */
#include "console/console_rules.hpp"

#include <array>
#include <string>

namespace kest::console {

namespace {

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one empty part. The
// parts are views into `text`.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

bool isPtyMasterPipeName(std::string_view name) {
  const std::vector<std::string_view> parts = splitAt(name, '-');
  if (parts.size() < 5) return false;
  constexpr std::array<std::string_view, 4> prefixes = {"\\msys", "\\cygwin", "\\Device\\NamedPipe\\msys",
                                                        "\\Device\\NamedPipe\\cygwin"};
  bool knownPrefix = false;
  for (std::string_view prefix : prefixes) knownPrefix = knownPrefix || parts[0] == prefix;
  return knownPrefix && !parts[1].empty() && parts[2].starts_with("pty") && (parts[3] == "from" || parts[3] == "to") &&
         parts[4] == "master";
}

bool isPtyMasterPipeName(std::u16string_view name) {
  // Every character that decides the rule is ASCII; anything else stands in as
  // a character that matches none of them.
  std::string narrow;
  narrow.reserve(name.size());
  for (char16_t c : name) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return isPtyMasterPipeName(std::string_view(narrow));
}

std::vector<TextPiece> splitColourSequences(std::string_view text) {
  std::vector<TextPiece> pieces;
  std::size_t plainStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // An ESC that starts no complete sequence is stepped over as a plain character, so an
    // unfinished "ESC[3" at the end stays in the plain piece.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
      if (end < text.size() && text[end] == 'm') {
        if (i > plainStart) pieces.push_back({false, text.substr(plainStart, i - plainStart)});
        pieces.push_back({true, text.substr(i + 2, end - i - 2)});
        i = plainStart = end + 1;
        continue;
      }
    }
    ++i;
  }
  if (plainStart < text.size()) pieces.push_back({false, text.substr(plainStart)});
  return pieces;
}

std::uint16_t applyColourParameters(std::uint16_t current, std::uint16_t reset, std::string_view parameters) {
  if (parameters.empty()) return reset;
  std::uint16_t attributes = current;
  for (std::string_view parameter : splitAt(parameters, ';')) {
    // An empty parameter keeps the value 0 and so resets, as in "31;". A non-digit makes the value
    // -1 for good, and growth stops at 1000 or above, so long digit runs can't overflow.
    int value = 0;
    for (char c : parameter) {
      if (c < '0' || c > '9') value = -1;
      if (value >= 0 && value < 1000) value = value * 10 + (c - '0');
    }
    if (value == 0) {
      attributes = reset;
    } else if (value >= 30 && value <= 37) {
      // For 36, k is 6 (binary 110): green and blue, 0x0003. The mask below also clears the
      // intensity bit 0x0008.
      const int k = value - 30;
      std::uint16_t foreground = 0;
      if (k & 1) foreground |= 0x0004;
      if (k & 2) foreground |= 0x0002;
      if (k & 4) foreground |= 0x0001;
      attributes = static_cast<std::uint16_t>((attributes & ~0x000F) | foreground);
    }
  }
  return attributes;
}

}  // namespace kest::console
