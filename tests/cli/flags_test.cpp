/*
 * Drives a FlagSet from declaration through parsing to its printed table. sampleFlags() declares
 * one set and hands back its handles; parse() then stores values in that set, the handles read
 * them, and the result carries either the positional arguments or an error message. Stored values
 * outlive the parse that set them, so each parse case builds a fresh Sample. The table test needs
 * no parse: it prints from the declarations alone.
 */
#include "cli/flags.hpp"

#include <gtest/gtest.h>

namespace kest::cli {
namespace {

// The flags of a command that has one flag of each kind, plus help, and the handles their
// declaration gave. The set is moved on its way out: the handles must still read it.
struct Sample {
  FlagSet set;
  BooleanFlag help;
  TextFlag outdir;
  TextFlag pagesize;
  ListFlag input;
  IntegerFlag span;
};

Sample sampleFlags() {
  FlagSet set;
  BooleanFlag help = set.addBoolean("help", "h", false, "help for sample");
  TextFlag outdir = set.addText("outdir", "o", "", "Directory");
  TextFlag pagesize = set.addText("pagesize", "p", "A4", "Page size");
  ListFlag input = set.addList("input", "i", {}, "Inputs");
  IntegerFlag span = set.addInteger("span", "s", 1, "Span");
  // Declared without a shorthand, so an error names it as "--quiet" alone, where a flag with a
  // shorthand reads "-s, --span".
  set.addBoolean("quiet", "", false, "Quiet");
  // The local set ends here, so a handle that pointed at the set object itself, and not at storage
  // that moves along with it, would dangle.
  return {std::move(set), help, outdir, pagesize, input, span};
}

using Args = std::vector<std::string>;

// An equals sign after a shorthand is dropped only if text follows it: "-s=3" gives 3, but "-o="
// gives "=". A flag that needs a value takes the next argument whatever it looks like, so
// "--outdir --span" stores "--span"; a boolean doesn't, so "--help=false x" leaves x positional. A
// lone "-" and an empty argument are positional, and "--" ends the flags. "-test.v" is passed
// over, and "-htest.x" sets help and drops the rest.
TEST(FlagParse, ValueForms) {
  const struct {
    Args args;
    std::string outdir;
    std::int64_t span;
    // Repeated list flags append, and each value is split as a CSV record: "a.pdf," adds a.pdf and
    // an empty entry, while an empty value adds none. A repeated text flag keeps its last value.
    Args inputs;
    Args positional;
    bool help;
  } cases[] = {
      {{"-o", "out", "-s", "3"}, "out", 3, {}, {}, false},
      {{"--span=3", "--outdir", "out"}, "out", 3, {}, {}, false},
      {{"-s3", "-oout"}, "out", 3, {}, {}, false},
      {{"-o", "out", "doc2.pdf", "-s", "0x3"}, "out", 3, {}, {"doc2.pdf"}, false},
      {{"-s", "010"}, "", 8, {}, {}, false},
      {{"--span", "-3"}, "", -3, {}, {}, false},
      {{"-s=3"}, "", 3, {}, {}, false},
      {{"-o="}, "=", 1, {}, {}, false},
      {{"--outdir="}, "", 1, {}, {}, false},
      {{"--outdir", "--span"}, "--span", 1, {}, {}, false},
      {{"-o", "a", "-o", "b"}, "b", 1, {}, {}, false},
      {{"-i", "a.pdf,b.pdf", "-i", "c.pdf"}, "", 1, {"a.pdf", "b.pdf", "c.pdf"}, {}, false},
      {{"--input=a.pdf", "--input", "b.pdf"}, "", 1, {"a.pdf", "b.pdf"}, {}, false},
      {{"-i", "a.pdf,"}, "", 1, {"a.pdf", ""}, {}, false},
      {{"-i", ""}, "", 1, {}, {}, false},
      {{"-ho", "out"}, "out", 1, {}, {}, true},
      {{"-hs5"}, "", 5, {}, {}, true},
      {{"--help=false", "x"}, "", 1, {}, {"x"}, false},
      {{"-", "", "x"}, "", 1, {}, {"-", "", "x"}, false},
      {{"--", "-o", "out"}, "", 1, {}, {"-o", "out"}, false},
      {{"-o", "out", "-test.v", "-htest.x"}, "out", 1, {}, {}, true},
  };
  for (const auto& c : cases) {
    Sample flags = sampleFlags();
    auto parsed = flags.set.parse(c.args);
    ASSERT_TRUE(parsed) << c.args[0] << ": " << parsed.error().message();
    EXPECT_EQ(flags.outdir.value(), c.outdir);
    EXPECT_EQ(flags.span.value(), c.span);
    EXPECT_EQ(flags.input.value(), c.inputs);
    EXPECT_EQ(parsed->positional, c.positional);
    EXPECT_EQ(flags.help.value(), c.help);
    EXPECT_EQ(flags.pagesize.value(), "A4") << "a flag not given reads as its default";
  }
}

// Shorthand errors quote the group from the failing letter on, not the whole argument: "-hx" has
// used up h and reports "'x' in -x", and "-h=" reports "'=' in -=". Value errors wrap the parser's
// own message after the argument and the flag's names.
TEST(FlagParse, Errors) {
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {{"---out"}, "bad flag syntax: ---out"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--size", "A4"}, "unknown flag: --size"},
      {{"--size=A4"}, "unknown flag: --size"},
      {{"--Outdir", "x"}, "unknown flag: --Outdir"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-hx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-xh"}, "unknown shorthand flag: 'x' in -xh"},
      {{"-h="}, "unknown shorthand flag: '=' in -="},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"-o"}, "flag needs an argument: 'o' in -o"},
      {{"-ho"}, "flag needs an argument: 'o' in -o"},
      {{"--outdir"}, "flag needs an argument: --outdir"},
      {{"-s", "08"}, R"(invalid argument "08" for "-s, --span" flag: parse integer "08": invalid syntax)"},
      {{"-s", "1.5"}, R"(invalid argument "1.5" for "-s, --span" flag: parse integer "1.5": invalid syntax)"},
      {{"--span="}, R"(invalid argument "" for "-s, --span" flag: parse integer "": invalid syntax)"},
      {{"-s", "9223372036854775808"},
       R"(invalid argument "9223372036854775808" for "-s, --span" flag: parse integer "9223372036854775808": value out of range)"},
      {{"--help=maybe"}, R"(invalid argument "maybe" for "-h, --help" flag: parse boolean "maybe": invalid syntax)"},
      {{"--quiet=2"}, R"(invalid argument "2" for "--quiet" flag: parse boolean "2": invalid syntax)"},
      {{"-i", "a\"b.pdf"},
       R"(invalid argument "a\"b.pdf" for "-i, --input" flag: parse error on line 1, column 2: bare " in non-quoted-field)"},
      {{"-h", "--bogus"}, "unknown flag: --bogus"},
  };
  for (const auto& c : cases) {
    // The sample is a temporary that is gone by the next line, so the result has to own its
    // message.
    auto parsed = sampleFlags().set.parse(c.args);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(FlagParse, StopsAtFirstError) {
  Sample flags = sampleFlags();
  // Parsing doesn't roll back: the first -o is stored before --bogus fails, and the second is not
  // reached.
  ASSERT_FALSE(flags.set.parse({"-o", "first", "--bogus", "-o", "second"}));
  EXPECT_EQ(flags.outdir.value(), "first");
  EXPECT_TRUE(flags.set.find("outdir")->changed());
  EXPECT_FALSE(flags.set.find("span")->changed());
}

// Rows are sorted by name, not by declaration. A default is shown unless it is the empty value of
// its kind (false, ""), and a text default is quoted. Flags without a shorthand are indented so
// that the long names line up.
TEST(FlagTable, AlignsUsageAndShowsDefaults) {
  FlagSet flags;
  flags.addInteger("span", "s", 1, "Number of pages per split file");
  flags.addBoolean("help", "h", false, "help for split");
  flags.addText("input", "i", "", "Input PDF file to split (required)");
  flags.addList("names", "", {"a", "b"}, "Names");
  flags.addBoolean("on", "", true, "Switch");
  flags.addText("quoted", "q", "say \"hi\"", "Text");
  flags.addText("secret", "", "", "Hidden");
  // Hiding happens after declaration, through the pointer that find() returns, and takes the
  // flag's row out of the table.
  flags.find("secret")->hidden = true;
  EXPECT_EQ(flags.table(),
            "  -h, --help            help for split\n"
            "  -i, --input string    Input PDF file to split (required)\n"
            "      --names strings   Names (default [a,b])\n"
            "      --on              Switch (default true)\n"
            "  -q, --quoted string   Text (default \"say \\\"hi\\\"\")\n"
            "  -s, --span int        Number of pages per split file (default 1)\n");
}

}  // namespace
}  // namespace kest::cli
