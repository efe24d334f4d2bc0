// The completion scripts' texts: every value filled in, for any root name. How the scripts
// behave in the shells is tested end to end in tests/e2e/test_completion_scripts*.py.

#include "cli/completion_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kest::cli {
namespace {

// The names completionScript accepts, spelled exactly so; a shell left out of this list is skipped
// by the tests that loop over it.
constexpr std::string_view kShells[] = {"bash", "zsh", "fish", "powershell"};

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// "@@" is the mark of a placeholder in the script templates, so finding it in the output means
// that a value was not filled in.
TEST(CompletionScripts, EveryPlaceholderIsFilledIn) {
  for (std::string_view shell : kShells) {
    for (ScriptDescriptions descriptions : {ScriptDescriptions::Included, ScriptDescriptions::Omitted}) {
      const std::string script = completionScript(shell, "kest", descriptions);
      SCOPED_TRACE(std::string(shell));
      EXPECT_FALSE(script.empty());
      EXPECT_FALSE(contains(script, "@@"));
      EXPECT_EQ(script.back(), '\n');
      EXPECT_TRUE(contains(script, "_activeHelp_ "));
      EXPECT_TRUE(contains(script, "BASH_COMP_DEBUG_FILE"));
    }
  }
}

TEST(CompletionScripts, RequestCommandFollowsTheDescriptionsSetting) {
  for (std::string_view shell : kShells) {
    SCOPED_TRACE(std::string(shell));
    const std::string with = completionScript(shell, "kest", ScriptDescriptions::Included);
    const std::string without = completionScript(shell, "kest", ScriptDescriptions::Omitted);
    EXPECT_TRUE(contains(with, "__complete"));
    // "__complete" is also the beginning of "__completeNoDesc", so finding the short name alone
    // would not show which command the script requests.
    EXPECT_FALSE(contains(with, "__completeNoDesc"));
    EXPECT_TRUE(contains(without, "__completeNoDesc"));
    // Only the request command differs.
    std::string restored = without;
    for (std::size_t at = restored.find("__completeNoDesc"); at != std::string::npos;
         at = restored.find("__completeNoDesc", at)) {
      // 16 is the length of "__completeNoDesc" and must change along with that name. The loop ends
      // because the text put in doesn't contain the text searched for.
      restored.replace(at, 16, "__complete");
    }
    EXPECT_EQ(restored, with);
  }
}

// The root name appears in several spellings: unchanged as the command to complete, with "_" for
// "-" in the bash and fish function names, and in upper case in the environment variable. The zsh
// function keeps the dash.
TEST(CompletionScripts, RegistrationNamesTheRoot) {
  // (shell, text that registers the completion for the root "pdf-kit")
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"bash", "complete -o default -F __pdf_kit_complete pdf-kit\n"},
      {"zsh", "#compdef pdf-kit\n"},
      {"zsh", "compdef _pdf-kit pdf-kit\n"},
      {"fish", "complete -c pdf-kit -f -k -a '(__pdf_kit_candidates)'\n"},
      {"fish", "set -lx PDF_KIT_ACTIVE_HELP 0\n"},
      {"powershell", "Register-ArgumentCompleter -Native -CommandName 'pdf-kit' -ScriptBlock {\n"},
      {"powershell", "$env:PDF_KIT_ACTIVE_HELP = '0'\n"},
  };
  for (const auto& [shell, text] : cases) {
    SCOPED_TRACE(std::string(shell) + ": " + std::string(text));
    const std::string script = completionScript(shell, "pdf-kit", ScriptDescriptions::Included);
    EXPECT_TRUE(contains(script, text));
    // A root name other than the program's own shows up any place where "kest" is written into a
    // template instead of being filled in.
    EXPECT_FALSE(contains(script, "kest"));
  }
  // Searching backwards from position 0 can match only at the very start; zsh reads the #compdef
  // tag from a completion file's first line.
  EXPECT_EQ(completionScript("zsh", "kest", ScriptDescriptions::Included).rfind("#compdef kest\n", 0), 0u);
}

// Shell names are case-sensitive, and an unknown one is reported by an empty script, so callers
// have to check for that.
TEST(CompletionScripts, UnknownShellGivesNothing) {
  EXPECT_EQ(completionScript("tcsh", "kest", ScriptDescriptions::Included), "");
  EXPECT_EQ(completionScript("Bash", "kest", ScriptDescriptions::Included), "");
}

// ASCII letters become upper case, digits stay, and each other byte turns into "_". In "été" both
// accented letters take two bytes, giving "__T__", and one more "_" joins the suffix.
TEST(CompletionScripts, EnvironmentVariableNames) {
  // (root name, variable name)
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"kest", "KEST_ACTIVE_HELP"},
      {"pdf-kit", "PDF_KIT_ACTIVE_HELP"},
      {"My.Tool_2", "MY_TOOL_2_ACTIVE_HELP"},
      {"\xc3\xa9t\xc3\xa9", "__T___ACTIVE_HELP"},
  };
  for (const auto& [root, name] : cases) EXPECT_EQ(envVarName(root, "ACTIVE_HELP"), name) << root;
  EXPECT_EQ(envVarName("kest", "COMPLETION_DESCRIPTIONS"), "KEST_COMPLETION_DESCRIPTIONS");
}

}  // namespace
}  // namespace kest::cli
