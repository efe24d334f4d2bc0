/*
 * Checks the answers to a shell's completion request: directiveNames spells out a directive's
 * bits, and findCompletions turns the words typed so far into candidates, a directive and possibly
 * an error. The last word is the one being completed, and an empty one means that nothing of it
 * has been typed yet. A candidate carries its description after a tab.
 */
#include "cli/completion.hpp"

#include <gtest/gtest.h>

namespace kest::cli {
namespace {

// 6 is 2 + 4 and so gives two names, and 63 sets all six known bits. 64 is the first bit beyond
// them and gives an error text instead of a name.
TEST(DirectiveNames, BitsInTableOrder) {
  EXPECT_EQ(directiveNames(0), "ShellCompDirectiveDefault");
  EXPECT_EQ(directiveNames(4), "ShellCompDirectiveNoFileComp");
  EXPECT_EQ(directiveNames(6), "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp");
  EXPECT_EQ(directiveNames(63),
            "ShellCompDirectiveError, ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp, "
            "ShellCompDirectiveFilterFileExt, ShellCompDirectiveFilterDirs, ShellCompDirectiveKeepOrder");
  EXPECT_EQ(directiveNames(64), "ERROR: unexpected ShellCompDirective value: 64");
}

base::Result<Outcome> noop(Command&, const std::vector<std::string>&) { return Outcome::Succeeded; }

TEST(FindCompletions, FlagValueAndFlagNames) {
  Command root(CommandDefinition{.use = "tool", .version = "1"});
  Command& sub =
      root.addChild(std::make_unique<Command>(CommandDefinition{.use = "sub", .shortText = "Sub", .handler = noop}));
  sub.flags().addText("name", "n", "", "A name");
  sub.flags().addBoolean("force", "f", false, "Force");
  sub.flags().addText("other", "", "", "Other");
  sub.flags().find("other")->hidden = true;

  auto names = [](const CompletionAnswer& a) { return a.completions.candidates; };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(findCompletions(root, {""})), V{"sub\tSub"});
  // Candidates come in name order. The help flag is offered though the test never adds it, and the
  // hidden "other" is left out.
  EXPECT_EQ(names(findCompletions(root, {"sub", "--"})),
            (V{"--force\tForce", "--help\thelp for sub", "--name\tA name"}));
  // A single "-" brings the short forms too, and "--force" is gone because "-f" was already given.
  EXPECT_EQ(names(findCompletions(root, {"sub", "-f", "-"})),
            (V{"--help\thelp for sub", "-h\thelp for sub", "--name\tA name", "-n\tA name"}));
  // After a boolean flag the next word is no flag value: nothing to offer, directive 0.
  CompletionAnswer afterBoolean = findCompletions(root, {"sub", "-f", ""});
  EXPECT_TRUE(afterBoolean.completions.candidates.empty());
  EXPECT_EQ(afterBoolean.completions.directive, 0);
  EXPECT_FALSE(afterBoolean.error);
  // A cluster names its last letter.
  EXPECT_EQ(findCompletions(root, {"sub", "-fz=x"}).error, "Subcommand 'sub' does not support flag 'z'");
  EXPECT_FALSE(findCompletions(root, {"sub", "-fn=x"}).error);
}

}  // namespace
}  // namespace kest::cli
