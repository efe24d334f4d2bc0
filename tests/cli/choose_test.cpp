/*
 * Checks how a command line is resolved to a command. commandWords picks out the arguments that
 * may be command names, choose follows them down the tree and returns the command with the
 * remaining arguments, and suggestionsFor, which goes by prefix and edit distance, supplies the
 * hints in the error for an unknown name. Most tests share the tree built by sampleTree, so a
 * change to its names or flags shifts the expected results of several tables.
 */
#include "cli/choose.hpp"

#include <gtest/gtest.h>

#include "cli/command.hpp"

namespace kest::cli {
namespace {

using Args = std::vector<std::string>;

base::Result<Outcome> noop(Command&, const Args&) { return Outcome::Succeeded; }

// A root with the program's four commands (one with a boolean flag), a help
// command and a command group without handler.
std::unique_ptr<Command> sampleTree() {
  auto root = std::make_unique<Command>(CommandDefinition{.use = "kest"});
  for (const char* name : {"img2pdf", "merge", "split", "update"}) {
    Command& child = root->addChild(std::make_unique<Command>(
        CommandDefinition{.use = name, .aliases = {std::string(1, name[0])}, .handler = noop}));
    // The flag takes a value, unlike the boolean one on "bash" below; that difference decides
    // whether the word after a flag is skipped.
    child.flags().addText("outdir", "o", "", "");
  }
  // The root owns the help command as a child, and helpCommand merely points to it.
  root->helpCommand =
      &root->addChild(std::make_unique<Command>(CommandDefinition{.use = "help [command]", .handler = noop}));
  Command& group = root->addChild(std::make_unique<Command>(CommandDefinition{.use = "completion"}));
  Command& bash = group.addChild(std::make_unique<Command>(CommandDefinition{.use = "bash", .handler = noop}));
  bash.flags().addBoolean("no-descriptions", "", false, "");
  bash.addChild(std::make_unique<Command>(CommandDefinition{.use = "deep", .handler = noop}));
  Command& hidden = root->addChild(std::make_unique<Command>(CommandDefinition{.use = "__complete", .handler = noop}));
  // A hidden command can still be chosen by its exact name, but is not suggested.
  hidden.hidden = true;
  return root;
}

// A long flag or a single-letter flag without "=" takes the next argument as its value, even when
// the root doesn't define the flag: "-d scans img2pdf" leaves only "img2pdf", and "-h img2pdf x"
// leaves "x". "--out=a" and the cluster "-abc" take nothing. Empty arguments and a lone "-" are
// dropped, and "--" ends the scan.
TEST(CommandWords, ScanRules) {
  auto root = sampleTree();
  const struct {
    Args args;
    Args words;
  } cases[] = {
      {{"img2pdf", "-d", "x"}, {"img2pdf"}},
      {{"-d", "scans", "img2pdf"}, {"img2pdf"}},
      {{"-v", "img2pdf"}, {}},  // the value is the last argument: the scan ends
      {{"-h", "img2pdf", "x"}, {"x"}},
      {{"--out", "a", "b"}, {"b"}},
      {{"--out=a", "b"}, {"b"}},
      {{"-o=a", "b"}, {"b"}},
      {{"-abc", "b"}, {"b"}},
      {{"", "b", "", "c"}, {"b", "c"}},
      {{"--", "img2pdf"}, {}},
      {{"a", "--", "b"}, {"a"}},
      {{"-", "a"}, {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(commandWords(c.args, *root), c.words) << c.args[0];
}

// Only the names that were followed are removed from the arguments; flags and their values stay in
// order. In "split -o split split" just the first "split" goes. Flags are judged by the command
// reached so far: "bash" knows --no-descriptions as boolean, so "deep" after it is followed, while
// "completion" doesn't know it, so there "bash" counts as its value and the search stops.
TEST(Choose, FollowsNamesAndAliases) {
  auto root = sampleTree();
  const struct {
    Args args;
    std::string path;
    Args rest;
  } cases[] = {
      {{}, "kest", {}},
      {{""}, "kest", {""}},
      {{"img2pdf", "-o", "out"}, "kest img2pdf", {"-o", "out"}},
      {{"i", "-o", "out"}, "kest img2pdf", {"-o", "out"}},
      {{"-d", "scans", "img2pdf", "-o", "out"}, "kest img2pdf", {"-d", "scans", "-o", "out"}},
      {{"-v", "img2pdf"}, "kest", {"-v", "img2pdf"}},
      {{"--", "img2pdf"}, "kest", {"--", "img2pdf"}},
      {{"update", "now", "please"}, "kest update", {"now", "please"}},
      {{"split", "-o", "split", "split"}, "kest split", {"-o", "split", "split"}},
      {{"completion", "bash", "x"}, "kest completion bash", {"x"}},
      {{"completion", "bash", "--no-descriptions", "deep"}, "kest completion bash deep", {"--no-descriptions"}},
      {{"completion", "--no-descriptions", "bash"}, "kest completion", {"--no-descriptions", "bash"}},
      {{"__complete", "img2pdf", ""}, "kest __complete", {"img2pdf", ""}},
      {{"help", "merge"}, "kest help", {"merge"}},
  };
  for (const auto& c : cases) {
    Choice choice = choose(*root, c.args);
    EXPECT_FALSE(choice.error) << c.path;
    EXPECT_EQ(choice.command->path(), c.path);
    EXPECT_EQ(choice.args, c.rest) << c.path;
  }
}

// The error quotes the first command word, with control characters escaped, and later words don't
// rescue it: "foo img2pdf" fails on "foo". Names match by exact case, but suggestions ignore case,
// so "IMG2PDF" is unknown and still leads to "img2pdf".
TEST(Choose, UnknownCommandWithSuggestions) {
  auto root = sampleTree();
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {{"spl"}, "unknown command \"spl\" for \"kest\"\n\nDid you mean this?\n\tsplit\n"},
      {{"foo"}, "unknown command \"foo\" for \"kest\""},
      {{"foo", "img2pdf"}, "unknown command \"foo\" for \"kest\""},
      {{"-o", "x", "IMG2PDF"}, "unknown command \"IMG2PDF\" for \"kest\"\n\nDid you mean this?\n\timg2pdf\n"},
      {{"imgpdf"}, "unknown command \"imgpdf\" for \"kest\"\n\nDid you mean this?\n\timg2pdf\n"},
      {{"comp"}, "unknown command \"comp\" for \"kest\"\n\nDid you mean this?\n\tcompletion\n"},
      {{"hlep"}, "unknown command \"hlep\" for \"kest\""},
      {{"__completeNoDesc"}, "unknown command \"__completeNoDesc\" for \"kest\""},
      {{"a\tb"}, "unknown command \"a\\tb\" for \"kest\""},
  };
  for (const auto& c : cases) {
    Choice choice = choose(*root, c.args);
    // Stops the test here when there is no error, since the next line reads through it.
    ASSERT_TRUE(choice.error) << c.message;
    EXPECT_EQ(choice.error->message(), c.message);
    EXPECT_EQ(choice.command, root.get());
  }
}

TEST(Suggestions, DistanceOrPrefixAmongAvailableChildren) {
  auto root = sampleTree();
  EXPECT_EQ(suggestionsFor(*root, "merg"), Args{"merge"});
  EXPECT_EQ(suggestionsFor(*root, "mrege"), Args{"merge"});
  EXPECT_EQ(suggestionsFor(*root, "x"), Args{});
  EXPECT_EQ(suggestionsFor(*root, "he"), Args{});  // help is never suggested
  EXPECT_EQ(suggestionsFor(*root, "__comp"), Args{});  // nor hidden commands
  EXPECT_EQ(suggestionsFor(*root, "SPLIT"), Args{"split"});
  EXPECT_EQ(suggestionsFor(*root, "spit"), (Args{"split"}));

  // Several suggestions come in the order the commands were added.
  Command other(CommandDefinition{.use = "tool"});
  for (const char* name : {"zeta", "beta", "zed"}) {
    other.addChild(std::make_unique<Command>(CommandDefinition{.use = name, .handler = noop}));
  }
  // "zeta" and "zed" begin with "ze"; "beta" doesn't and is 3 edits away, which is too far.
  EXPECT_EQ(suggestionsFor(other, "ze"), (Args{"zeta", "zed"}));
  // Now "beta" is only 2 edits away (z to b, then an added a), which is close enough.
  EXPECT_EQ(suggestionsFor(other, "zet"), (Args{"zeta", "beta", "zed"}));
}

// Swapping two neighbouring letters costs 2, as there is no single step for it. Letter case costs
// nothing. The count runs over bytes, so the two-byte "é" against "e" needs one replacement and
// one removal.
TEST(EditDistance, Bytes) {
  EXPECT_EQ(editDistance("", ""), 0u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(editDistance("mrege", "merge"), 2u);
  EXPECT_EQ(editDistance("IMG2PDF", "img2pdf"), 0u);
  EXPECT_EQ(editDistance("\xc3\xa9", "e"), 2u);
}

}  // namespace
}  // namespace kest::cli
