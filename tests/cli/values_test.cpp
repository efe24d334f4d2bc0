/*
 * Covers the three parsers that turn argument text into integers, booleans and lists of fields.
 * Each returns either a value or an error whose exact wording is checked, because flag errors
 * embed that wording. Accepted and refused inputs sit in separate tables, so a change to the
 * grammar has to move a row from one to the other.
 */
#include "cli/values.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kest::cli {
namespace {

// The prefix picks the base, and a bare leading 0 means octal: "010" is 8. An underscore may stand
// between digits or right after a prefix, so "0_10" is 8 as well and "-0b_1_0" is -2. The lowest
// value has a magnitude one above the highest, so the limit has to depend on the sign.
TEST(ParseInteger, AcceptsEveryNotation) {
  const struct {
    const char* in;
    std::int64_t out;
  } cases[] = {
      {"0", 0},
      {"3", 3},
      {"+3", 3},
      {"-3", -3},
      {"010", 8},
      {"0x3", 3},
      {"0X1f", 31},
      {"0b101", 5},
      {"0B1", 1},
      {"0o17", 15},
      {"0O17", 15},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0_10", 8},
      {"-0b_1_0", -2},
      {"00", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"0x7fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    auto value = parseInteger(c.in);
    ASSERT_TRUE(value) << c.in << ": " << value.error().message();
    EXPECT_EQ(*value, c.out) << c.in;
  }
}

// Bad syntax and a value that doesn't fit are told apart. "08" is a syntax error since 8 is no
// octal digit, whereas "0x1_0000_0000_0000_0000" is well formed but equals 2 to the power 64.
// Underscores may not lead, trail or double up. The input is quoted with escapes, so a newline
// shows as \n.
TEST(ParseInteger, RefusesWithReason) {
  const struct {
    std::string in, message;
  } cases[] = {
      {"", R"(parse integer "": invalid syntax)"},
      {"+", R"(parse integer "+": invalid syntax)"},
      {"08", R"(parse integer "08": invalid syntax)"},
      {"1.5", R"(parse integer "1.5": invalid syntax)"},
      {" 1", R"(parse integer " 1": invalid syntax)"},
      {"0x", R"(parse integer "0x": invalid syntax)"},
      {"0b2", R"(parse integer "0b2": invalid syntax)"},
      {"_1", R"(parse integer "_1": invalid syntax)"},
      {"1_", R"(parse integer "1_": invalid syntax)"},
      {"1__0", R"(parse integer "1__0": invalid syntax)"},
      {"--1", R"(parse integer "--1": invalid syntax)"},
      {"1e3", R"(parse integer "1e3": invalid syntax)"},
      {"9223372036854775808", R"(parse integer "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(parse integer "-9223372036854775809": value out of range)"},
      {"99999999999999999999", R"(parse integer "99999999999999999999": value out of range)"},
      {"0x1_0000_0000_0000_0000", R"(parse integer "0x1_0000_0000_0000_0000": value out of range)"},
      {"1\n", R"(parse integer "1\n": invalid syntax)"},
  };
  for (const auto& c : cases) {
    auto value = parseInteger(c.in);
    ASSERT_FALSE(value) << c.in;
    EXPECT_EQ(value.error().message(), c.message);
  }
}

TEST(ParseBoolean, Spellings) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseBoolean(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseBoolean(f), false) << f;
  // Mixed case is refused beyond the listed spellings, and surrounding space isn't trimmed.
  for (const char* bad : {"", "maybe", "yes", "tRUE", " true", "2"}) {
    auto value = parseBoolean(bad);
    ASSERT_FALSE(value) << bad;
    // None of these inputs needs escaping, so the quoted form is just the text between quotes.
    EXPECT_EQ(value.error().message(), "parse boolean \"" + std::string(bad) + "\": invalid syntax");
  }
}

// Only the first record is read: "a,b\nc,d" gives a and b. Blank lines before it are skipped, a
// carriage return is dropped at the end of a line but kept inside one, and spaces belong to their
// field. Inside quotes a newline is data and a doubled quote stands for one.
TEST(ParseCsvRecord, Fields) {
  using V = std::vector<std::string>;
  const struct {
    std::string in;
    V out;
  } cases[] = {
      {"a.pdf", {"a.pdf"}},
      {"a.pdf,b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf,", {"a.pdf", ""}},
      {",", {"", ""}},
      {" a , b ", {" a ", " b "}},
      {"\"x,y.pdf\"", {"x,y.pdf"}},
      {"\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
      {"\"\"", {""}},
      {"\"a\",", {"a", ""}},
      {"a,b\nc,d", {"a", "b"}},
      {"a\r\nb", {"a"}},
      {"a\r", {"a"}},
      {"a\rb", {"a\rb"}},
      {"\n\na,b", {"a", "b"}},
      {"\"multi\nline\",x\ny", {"multi\nline", "x"}},
      {"\"q\"\n", {"q"}},
  };
  for (const auto& c : cases) {
    auto fields = parseCsvRecord(c.in);
    ASSERT_TRUE(fields) << c.in << ": " << fields.error().message();
    EXPECT_EQ(*fields, c.out) << c.in;
  }
}

TEST(ParseCsvRecord, ErrorsNameLineAndColumn) {
  const struct {
    std::string in, message;
  } cases[] = {
      {"a\"b", R"(parse error on line 1, column 2: bare " in non-quoted-field)"},
      {"ab,cd\"", R"(parse error on line 1, column 6: bare " in non-quoted-field)"},
      {" \"a\"", R"(parse error on line 1, column 2: bare " in non-quoted-field)"},
      {"\"abc", R"(parse error on line 1, column 5: extraneous or missing " in quoted-field)"},
      {"\"", R"(parse error on line 1, column 2: extraneous or missing " in quoted-field)"},
      {"\"a\"b", R"(parse error on line 1, column 3: extraneous or missing " in quoted-field)"},
      {"x,\"a\" ", R"(parse error on line 1, column 5: extraneous or missing " in quoted-field)"},
      {"\"a\nb", R"(record on line 1; parse error on line 2, column 2: extraneous or missing " in quoted-field)"},
      {"\"a\nb\"c", R"(record on line 1; parse error on line 2, column 2: extraneous or missing " in quoted-field)"},
      {"\"a\nb\",c\"", R"(record on line 1; parse error on line 2, column 5: bare " in non-quoted-field)"},
      {"\na\"", R"(parse error on line 2, column 2: bare " in non-quoted-field)"},
      {"\n", "EOF"},
      {"\r\n\r\n", "EOF"},
  };
  for (const auto& c : cases) {
    auto fields = parseCsvRecord(c.in);
    ASSERT_FALSE(fields) << c.in;
    EXPECT_EQ(fields.error().message(), c.message) << c.in;
  }
}

}  // namespace
}  // namespace kest::cli
