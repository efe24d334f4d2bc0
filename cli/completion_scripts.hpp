#pragma once
// The shell completion scripts that `completion bash|zsh|fish|powershell` prints.
//
// Each script is the shell's glue to the hidden completion request: it runs
// `<root> __complete <words before the cursor...> <word at the cursor>`, reads the
// candidate lines ("value" or "value<TAB>description") and the final ":<directive>"
// line, and honours every directive bit.

#include <string>
#include <string_view>

namespace kest::cli {

// Bits of the directive that ends every answer to a completion request.
inline constexpr int kDirectiveError = 1;  // something went wrong: ignore the candidates
inline constexpr int kDirectiveNoSpace = 2;  // add no space after the completed word
inline constexpr int kDirectiveNoFileComp = 4;  // never fall back to file names
inline constexpr int kDirectiveFilterFileExt = 8;  // the candidates are file extensions
inline constexpr int kDirectiveFilterDirs = 16;  // directories only (inside the one candidate, if any)
inline constexpr int kDirectiveKeepOrder = 32;  // keep the candidates in the given order

// Marker that begins an active-help line in an answer; the scripts never offer such lines.
inline constexpr std::string_view kActiveHelpMarker = "_activeHelp_ ";

// The environment variable named after the root with the given suffix: the root's name in
// upper case, every character other than A-Z, 0-9 and "_" turned into "_", then "_" and
// the suffix. envVarName("kest", "ACTIVE_HELP") is "KEST_ACTIVE_HELP".
std::string envVarName(std::string_view rootName, std::string_view suffix);

// Whether the candidates a script offers carry their descriptions.
enum class ScriptDescriptions { Included, Omitted };

// The whole completion script for `shell` ("bash", "zsh", "fish" or "powershell") and the
// root command `rootName`; with descriptions omitted the script requests `__completeNoDesc`
// instead of `__complete`. An unknown shell gives an empty text.
std::string completionScript(std::string_view shell, std::string_view rootName, ScriptDescriptions descriptions);

}  // namespace kest::cli
