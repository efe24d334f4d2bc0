// The four completion scripts live beside this unit as completion_scripts.bash, .zsh,
// .fish and .ps1; the build embeds them (cmake/embed_text.cmake). Each is a fixed text
// with @@NAME@@ placeholders that completionScript() fills in: the root's name (ROOT), that name made fit for function
// and variable names (IDENT), the request command (REQUEST), the directive bits, the
// active-help marker (ACTIVE_HELP_MARKER) and the active-help variable (ACTIVE_HELP_VAR).

#include "cli/completion_scripts.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "cli/completion_scripts_text.hpp"

namespace kest::cli {

namespace {

// Replaces every occurrence of `from` in `text` by `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The root's name with every character that may not stand in a shell identifier made "_".
std::string identifier(std::string_view rootName) {
  std::string ident(rootName);
  for (char& c : ident) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  return ident;
}

}  // namespace

std::string envVarName(std::string_view rootName, std::string_view suffix) {
  std::string name;
  for (char c : rootName) {
    c = base::upperAscii(c);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name += keep ? c : '_';
  }
  name += '_';
  name += suffix;
  return name;
}

std::string completionScript(std::string_view shell, std::string_view rootName, ScriptDescriptions descriptions) {
  std::string_view text;
  if (shell == "bash") {
    text = embedded::kBashScript;
  } else if (shell == "zsh") {
    text = embedded::kZshScript;
  } else if (shell == "fish") {
    text = embedded::kFishScript;
  } else if (shell == "powershell") {
    text = embedded::kPowerShellScript;
  } else {
    return {};
  }
  std::string script(text);
  const std::vector<std::pair<std::string_view, std::string>> values = {
      {"@@ROOT@@", std::string(rootName)},
      {"@@IDENT@@", identifier(rootName)},
      {"@@REQUEST@@", descriptions == ScriptDescriptions::Omitted ? "__completeNoDesc" : "__complete"},
      {"@@ERROR@@", std::to_string(kDirectiveError)},
      {"@@NOSPACE@@", std::to_string(kDirectiveNoSpace)},
      {"@@NO_FILE_COMP@@", std::to_string(kDirectiveNoFileComp)},
      {"@@FILTER_FILE_EXT@@", std::to_string(kDirectiveFilterFileExt)},
      {"@@FILTER_DIRS@@", std::to_string(kDirectiveFilterDirs)},
      {"@@KEEP_ORDER@@", std::to_string(kDirectiveKeepOrder)},
      {"@@ACTIVE_HELP_MARKER@@", std::string(kActiveHelpMarker)},
      {"@@ACTIVE_HELP_VAR@@", envVarName(rootName, "ACTIVE_HELP")},
  };
  for (const auto& [placeholder, value] : values) replaceAll(script, placeholder, value);
  return script;
}

}  // namespace kest::cli
