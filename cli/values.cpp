/*
 * Converts the value text of a flag into an integer, a boolean or a list of strings, or returns an
 * error that says why it can't. The integer and boolean parsers judge the whole text, with no
 * trimming of spaces. The list parser reads one comma-separated record through LineReader, which
 * normalises line endings and counts lines; a quoted field may pull in further lines, so the line
 * buffer, the view into it and the position counters must change together.
 */
#include "cli/values.hpp"

#include <limits>
#include <optional>

#include "base/ascii.hpp"
#include "cli/quote.hpp"

// Fixed wording (README.md, Layout): the parse errors.

namespace kest::cli {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = base::lowerAscii(c);
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  // Higher than any base used here, so the caller's digit >= base test rejects the character.
  return 99;
}

// Underscores may only separate digits, or follow a base prefix ("0x_1F", "1_000").
bool underscoresWellPlaced(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (base::lowerAscii(s[1]) == 'b' || base::lowerAscii(s[1]) == 'o' || base::lowerAscii(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so 0x_1F passes; _1, 1__0 and 1_ fail, the last through the
    // final return.
    saw = '0';
    hex = base::lowerAscii(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && base::lowerAscii(c) >= 'a' && base::lowerAscii(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

std::unexpected<base::Error> integerError(std::string_view text, const char* reason) {
  return base::fail("parse integer " + quote(text) + ": " + reason);
}

}  // namespace

base::Result<std::int64_t> parseInteger(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return integerError(text, "invalid syntax");

  unsigned base = 10;
  // A leading 0 selects the base: 0b101 is 5, 0o17 is 15, 0x1F is 31, and 017 is 15 as well. A
  // bare 0x is too short for a prefix, goes on as octal and fails at the x; a single 0 leaves no
  // digits and yields 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && base::lowerAscii(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && base::lowerAscii(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && base::lowerAscii(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }

  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // magnitude of the smallest value
  std::uint64_t magnitude = 0;
  bool underscores = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    unsigned digit = static_cast<unsigned>(digitValue(c));
    if (digit >= base) return integerError(text, "invalid syntax");
    // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10 with
    // magnitude 1844674407370955161, digit 5 just fits and digit 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
      return integerError(text, "value out of range");
    }
    magnitude = magnitude * base + digit;
  }
  // Checks the full text, because the sign and the base prefix decide where an underscore may
  // stand.
  if (underscores && !underscoresWellPlaced(text)) return integerError(text, "invalid syntax");
  // 2^63 is valid only with a minus sign. That magnitude doesn't fit a positive int64_t, so the
  // case returns the minimum directly instead of negating.
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) return integerError(text, "value out of range");
  if (negative)
    return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

base::Result<bool> parseBoolean(std::string_view text) {
  // Only these exact spellings match: tRUE and yes are errors.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return base::fail("parse boolean " + quote(text) + ": invalid syntax");
}

namespace {

// Reads the text line by line as the record reader sees it: each line keeps its
// "\n" (a "\r\n" ending becomes "\n"; a lone "\r" at the very end is dropped).
class LineReader {
 public:
  // Keeps a view, so the text must outlive the reader.
  explicit LineReader(std::string_view text) : rest_(text) {}
  // The next line, or nullopt at the end. Counts every call, as the line numbers do.
  std::optional<std::string> next() {
    ++lineNumber_;
    if (rest_.empty()) return std::nullopt;
    std::size_t end = rest_.find('\n');
    std::string line(rest_.substr(0, end == std::string_view::npos ? rest_.size() : end + 1));
    rest_.remove_prefix(line.size());
    if (end == std::string_view::npos) {
      if (line.back() == '\r') line.pop_back();
    } else if (line.size() >= 2 && line[line.size() - 2] == '\r') {
      line.erase(line.size() - 2, 1);
    }
    return line;
  }
  int lineNumber() const { return lineNumber_; }

 private:
  std::string_view rest_;
  int lineNumber_ = 0;
};

std::size_t newlineLength(std::string_view line) { return !line.empty() && line.back() == '\n' ? 1 : 0; }

std::unexpected<base::Error> csvError(int recordLine, int line, std::size_t column, const char* reason) {
  std::string message;
  if (recordLine != line) message = "record on line " + std::to_string(recordLine) + "; ";
  message += "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
  return base::fail(message);
}

constexpr const char* kBareQuote = "bare \" in non-quoted-field";
constexpr const char* kStrayQuote = "extraneous or missing \" in quoted-field";

}  // namespace

// Reads plain and quoted fields until the first record ends: a,"b,c",d gives a, then b,c, then d,
// and a trailing comma gives an empty last field. Columns count bytes from 1.
base::Result<std::vector<std::string>> parseCsvRecord(std::string_view text) {
  LineReader reader(text);
  std::optional<std::string> first;
  // Skip empty lines before the record.
  while ((first = reader.next()) && first->size() == newlineLength(*first)) {}
  if (!first) return base::fail("EOF");

  std::string line = *first;
  std::string_view rest = line;
  const int recordLine = reader.lineNumber();
  int positionLine = recordLine;
  std::size_t column = 1;
  std::vector<std::string> fields;

  for (;;) {
    if (rest.empty() || rest[0] != '"') {
      // A plain field runs to the next comma or the line's end.
      std::size_t comma = rest.find(',');
      std::string_view field =
          comma == std::string_view::npos ? rest.substr(0, rest.size() - newlineLength(rest)) : rest.substr(0, comma);
      if (std::size_t q = field.find('"'); q != std::string_view::npos) {
        return csvError(recordLine, reader.lineNumber(), column + q, kBareQuote);
      }
      fields.emplace_back(field);
      if (comma == std::string_view::npos) return fields;
      rest.remove_prefix(comma + 1);
      column += comma + 1;
      continue;
    }
    // A quoted field: runs to the closing quote, possibly over several lines.
    std::string field;
    rest.remove_prefix(1);
    column += 1;
    for (;;) {
      std::size_t q = rest.find('"');
      if (q != std::string_view::npos) {
        field += rest.substr(0, q);
        rest.remove_prefix(q + 1);
        column += q + 1;
        // A doubled quote stands for one quote character, so "a""b" reads as a"b and the field
        // goes on.
        if (!rest.empty() && rest[0] == '"') {
          field += '"';
          rest.remove_prefix(1);
          column += 1;
        } else if (!rest.empty() && rest[0] == ',') {
          rest.remove_prefix(1);
          column += 1;
          fields.push_back(std::move(field));
          break;
        } else if (rest.size() == newlineLength(rest)) {
          fields.push_back(std::move(field));
          return fields;
        } else {
          // column is already past the quote, so one less names the quote itself: 3 for "a"b.
          return csvError(recordLine, reader.lineNumber(), column - 1, kStrayQuote);
        }
      } else if (!rest.empty()) {
        field += rest;
        column += rest.size();
        std::optional<std::string> more = reader.next();
        // rest views the old line, so its text must be copied into field before this and rest set
        // again right after. At the end of the text line becomes empty, and the next turn reports
        // the missing quote.
        line = more.value_or("");
        rest = line;
        if (!rest.empty()) {
          ++positionLine;
          column = 1;
        }
      } else {
        return csvError(recordLine, positionLine, column, kStrayQuote);
      }
    }
  }
}

}  // namespace kest::cli
