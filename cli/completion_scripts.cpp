// The four completion scripts. Each is a fixed text with @@NAME@@ placeholders that
// completionScript() fills in: the root's name (ROOT), that name made fit for function
// and variable names (IDENT), the request command (REQUEST), the directive bits, the
// active-help marker (ACTIVE_HELP_MARKER) and the active-help variable (ACTIVE_HELP_VAR).

#include "cli/completion_scripts.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"

namespace kest::cli {

namespace {

constexpr std::string_view kBashScript = R"SCRIPT(# bash completion for @@ROOT@@
#
# Load it in the current shell with:   source <(@@ROOT@@ completion bash)
# Works with and without the bash-completion package.

# Appends one line to the file named by BASH_COMP_DEBUG_FILE, when that is set.
__@@IDENT@@_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        printf '%s\n' "$*" >> "$BASH_COMP_DEBUG_FILE"
    fi
}

# Sets cur, words and cword from the command line up to the cursor, keeping
# "--flag=value" and "a:b" in one word as the program sees them.
__@@IDENT@@_split_words() {
    if declare -F _get_comp_words_by_ref > /dev/null; then
        _get_comp_words_by_ref -n =: cur words cword
        return
    fi
    # Without bash-completion: glue together the pieces of COMP_WORDS that the line
    # shows without white space between them.
    local line=${COMP_LINE:0:COMP_POINT} piece i
    words=()
    cword=-1
    for ((i = 0; i <= COMP_CWORD; i++)); do
        piece=${COMP_WORDS[i]}
        if ((cword < 0)) || [[ $line == [[:space:]]* ]]; then
            line=${line#"${line%%[![:space:]]*}"}
            words[++cword]=""
        fi
        if [[ $line == "$piece"* ]]; then
            line=${line:${#piece}}
        else
            piece=$line # the cursor stands inside this word
            line=""
        fi
        words[cword]+=$piece
    done
    cur=${words[cword]}
}

# Puts the file names that begin with $1 into COMPREPLY; with more arguments, only
# directories and files that end in "." and one of them.
__@@IDENT@@_files() {
    local prefix=$1 name ext
    shift
    compopt -o filenames 2> /dev/null
    while IFS= read -r name; do
        if (($# == 0)) || [[ -d $name ]]; then
            COMPREPLY+=("$name")
            continue
        fi
        for ext in "$@"; do
            if [[ $name == *."$ext" ]]; then
                COMPREPLY+=("$name")
                break
            fi
        done
    done < <(compgen -f -- "$prefix")
}

# Puts the directory names that begin with $1 into COMPREPLY, looking inside $2 when
# given. They end in "/" so that the next directory level can follow at once.
__@@IDENT@@_dirs() {
    local prefix=$1 base=${2-} name
    compopt -o filenames -o nospace 2> /dev/null
    while IFS= read -r name; do
        COMPREPLY+=("${name%/}/")
    done < <(if [[ -n $base ]]; then cd -- "$base" 2> /dev/null && compgen -d -- "$prefix"; else compgen -d -- "$prefix"; fi)
}

__@@IDENT@@_complete() {
    local cur words cword
    COMPREPLY=()
    __@@IDENT@@_split_words

    # Readline replaces only the text after the last word-break character in the word.
    local cut=0 i ch
    for ((i = 0; i < ${#cur}; i++)); do
        ch=${cur:i:1}
        if [[ ($ch == "=" || $ch == ":") && $COMP_WORDBREAKS == *"$ch"* ]]; then
            cut=$((i + 1))
        fi
    done
    local typed=${cur:cut}
    typed=${typed#[\"\']}

    local program=${words[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program:2}
    local -a request=(@@REQUEST@@ "${words[@]:1:cword-1}" "$cur")
    __@@IDENT@@_debug "completion request: ${request[*]}"

    local answer
    answer=$("$program" "${request[@]}" 2> /dev/null)
    local last=${answer##*$'\n'} directive=@@ERROR@@
    if [[ $last =~ ^:([0-9]+)$ ]]; then
        directive=${BASH_REMATCH[1]}
    fi
    answer=${answer%"$last"}
    __@@IDENT@@_debug "directive: $directive"

    local -a values=() notes=()
    local line
    while IFS= read -r line; do
        [[ -z $line || $line == "@@ACTIVE_HELP_MARKER@@"* ]] && continue
        __@@IDENT@@_debug "candidate: $line"
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then notes+=("${line#*$'\t'}"); else notes+=(""); fi
    done <<< "$answer"

    if ((directive & @@ERROR@@)); then
        __@@IDENT@@_debug "the program reported an error: no completions"
        compopt +o default 2> /dev/null
        return
    fi
    ((directive & @@NOSPACE@@)) && compopt -o nospace 2> /dev/null
    ((directive & @@KEEP_ORDER@@)) && compopt -o nosort 2> /dev/null
    if ((directive & (@@NO_FILE_COMP@@ | @@FILTER_FILE_EXT@@ | @@FILTER_DIRS@@))); then
        compopt +o default 2> /dev/null
    fi
    if ((directive & @@FILTER_FILE_EXT@@)); then
        __@@IDENT@@_files "$typed" "${values[@]}"
        return
    fi
    if ((directive & @@FILTER_DIRS@@)); then
        __@@IDENT@@_dirs "$typed" "${values[0]-}"
        return
    fi

    # Keep the candidates that begin with the word; the width of the widest one lines
    # up the descriptions when a list is shown.
    local -a kept=() keptNotes=()
    local width=0 value
    for i in "${!values[@]}"; do
        value=${values[i]}
        [[ $value == "$cur"* ]] || continue
        value=${value:cut}
        kept+=("$value")
        keptNotes+=("${notes[i]}")
        ((${#value} > width)) && width=${#value}
    done
    if ((${#kept[@]} == 0)); then
        # Nothing to offer: readline falls back to file names unless that was turned off.
        return
    fi
    if ((${#kept[@]} == 1)) || [[ ${COMP_TYPE-} == 37 ]]; then
        COMPREPLY=("${kept[@]}")
        return
    fi
    # Several candidates: bash shows no descriptions of its own, so they are written
    # after the values; the common prefix that readline inserts is still part of the values.
    local columns=${COLUMNS:-80} entry
    for i in "${!kept[@]}"; do
        entry=${kept[i]}
        if [[ -n ${keptNotes[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$width" "$entry" "${keptNotes[i]}"
            if ((${#entry} > columns - 2)); then
                entry="${entry:0:columns-6}...)"
            fi
        fi
        COMPREPLY+=("$entry")
    done
}

# Options can only change per completion where the shell has compopt; elsewhere every
# completion goes without a trailing space.
if [[ $(type -t compopt) == builtin ]]; then
    complete -o default -F __@@IDENT@@_complete @@ROOT@@
else
    complete -o default -o nospace -F __@@IDENT@@_complete @@ROOT@@
fi
)SCRIPT";

constexpr std::string_view kZshScript = R"SCRIPT(#compdef @@ROOT@@
# zsh completion for @@ROOT@@
#
# Load it in the current shell with:   source <(@@ROOT@@ completion zsh)
# or save it as _@@ROOT@@ in a directory of $fpath before compinit runs.

# Appends one line to the file named by BASH_COMP_DEBUG_FILE, when that is set.
__@@IDENT@@_debug() {
    local file=${BASH_COMP_DEBUG_FILE-}
    if [[ -n $file ]]; then
        print -r -- "$*" >> "$file"
    fi
}

_@@ROOT@@() {
    local cur=${(Q)PREFIX}
    [[ -n $IPREFIX ]] && cur=${(Q)IPREFIX}$cur
    local -a request
    request=(@@REQUEST@@ "${(@Q)words[2,CURRENT-1]}" "$cur")
    __@@IDENT@@_debug "completion request: ${request[*]}"

    local program=${(Q)words[1]}
    [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
    local answer
    answer=$("$program" "${request[@]}" 2> /dev/null)
    local -a lines
    lines=("${(@f)answer}")
    local directive=@@ERROR@@
    if [[ ${lines[-1]} == :<-> ]]; then
        directive=${lines[-1]#:}
        lines[-1]=()
    fi
    __@@IDENT@@_debug "directive: $directive"

    local -a values described
    local line value
    for line in "${lines[@]}"; do
        [[ -z $line || $line == '@@ACTIVE_HELP_MARKER@@'* ]] && continue
        __@@IDENT@@_debug "candidate: $line"
        value=${line%%$'\t'*}
        values+=("$value")
        if [[ $line == *$'\t'* ]]; then
            described+=("${value//:/\\:}:${line#*$'\t'}")
        else
            described+=("${value//:/\\:}")
        fi
    done

    if (( directive & @@ERROR@@ )); then
        __@@IDENT@@_debug "the program reported an error: no completions"
        return 1
    fi
    # File names after "--flag=" complete on their own, without the flag.
    if (( directive & (@@FILTER_FILE_EXT@@ | @@FILTER_DIRS@@) )) && [[ $PREFIX == -*=* ]]; then
        compset -P '*='
    fi
    if (( directive & @@FILTER_FILE_EXT@@ )); then
        local -a globs
        local ext
        for ext in "${values[@]}"; do
            globs+=("*.${(b)ext}")
        done
        (( ${#globs} )) || globs=('*')
        _files -g "${(j: :)globs}"
        return
    fi
    if (( directive & @@FILTER_DIRS@@ )); then
        if (( ${#values} )); then
            # -W takes the name of an array of directories to look in.
            local -a __@@IDENT@@_base
            __@@IDENT@@_base=("${values[1]}")
            _files -W __@@IDENT@@_base -/
        else
            _files -/
        fi
        return
    fi

    local -a options
    (( directive & @@NOSPACE@@ )) && options+=(-S '')
    if (( ${#described} )); then
        if (( directive & @@KEEP_ORDER@@ )); then
            _describe -V -t @@IDENT@@-candidates 'completions' described "${options[@]}" && return 0
        else
            _describe -t @@IDENT@@-candidates 'completions' described "${options[@]}" && return 0
        fi
    fi
    # Nothing offered: fall back to file names unless the program turned that off.
    if (( !(directive & @@NO_FILE_COMP@@) )); then
        [[ $PREFIX == -*=* ]] && compset -P '*='
        _files
        return
    fi
    return 1
}

# Autoloaded from $fpath, this file is the body of _@@ROOT@@ and this run is already a
# completion; sourced, it registers the function.
if [[ ${funcstack[1]-} == _@@ROOT@@ ]]; then
    _@@ROOT@@ "$@"
else
    compdef _@@ROOT@@ @@ROOT@@
fi
)SCRIPT";

constexpr std::string_view kFishScript = R"SCRIPT(# fish completion for @@ROOT@@
#
# Load it in the current shell with:   @@ROOT@@ completion fish | source

# Appends one line to the file named by BASH_COMP_DEBUG_FILE, when that is set.
function __@@IDENT@@_debug
    if set -q BASH_COMP_DEBUG_FILE; and test -n "$BASH_COMP_DEBUG_FILE"
        printf '%s\n' "$argv" >> $BASH_COMP_DEBUG_FILE
    end
end

# Prints the names that begin with the word $argv[1]: directories (with a trailing
# slash) and files; the files only when they end in "." and one of the extensions
# $argv[3..] (all files when none are given, none when $argv[2] is "dirs").
function __@@IDENT@@_paths
    set -l prefix $argv[1]
    set -l kind $argv[2]
    set -l exts $argv[3..-1]
    for name in $prefix*
        if test -d "$name"
            printf '%s/\n' $name
        else if test "$kind" != dirs
            if test (count $exts) -eq 0
                printf '%s\n' $name
            else
                for ext in $exts
                    if string match -q -- "*.$ext" $name
                        printf '%s\n' $name
                        break
                    end
                end
            end
        end
    end
end

# Asks the program for the candidates of the command line up to the cursor and prints
# what fish should offer.
function __@@IDENT@@_candidates
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l program $words[1]
    set -l request @@REQUEST@@ $words[2..-1] "$cur"
    __@@IDENT@@_debug "completion request: $request"

    set -lx @@ACTIVE_HELP_VAR@@ 0
    set -l answer ($program $request 2> /dev/null)
    set -l directive @@ERROR@@
    if string match -qr '^:[0-9]+$' -- "$answer[-1]"
        set directive (string sub -s 2 -- $answer[-1])
        set -e answer[-1]
    end
    __@@IDENT@@_debug "directive: $directive"

    set -l values
    set -l candidates
    for line in $answer
        if test -z "$line"; or string match -q -- '@@ACTIVE_HELP_MARKER@@*' "$line"
            continue
        end
        __@@IDENT@@_debug "candidate: $line"
        set -a candidates $line
        set -a values (string split -m 1 \t -- $line)[1]
    end

    if test (math "bitand($directive, @@ERROR@@)") -ne 0
        __@@IDENT@@_debug "the program reported an error: no completions"
        return
    end

    # A flag's value written after "=" completes as part of the flag's word.
    set -l lead ''
    set -l typed $cur
    if string match -qr -- '^-[^=]*=' "$cur"
        set lead (string replace -r -- '=.*' '=' "$cur")
        set typed (string sub -s (math (string length -- "$lead") + 1) -- "$cur")
    end
    if test (math "bitand($directive, @@FILTER_FILE_EXT@@)") -ne 0
        set candidates $lead(__@@IDENT@@_paths "$typed" files $values)
    else if test (math "bitand($directive, @@FILTER_DIRS@@)") -ne 0
        if test (count $values) -gt 0
            set -l base (string replace -r -- '/*$' '/' $values[1])
            set candidates (__@@IDENT@@_paths "$base$typed" dirs)
            set candidates $lead(string replace -- $base '' $candidates)
        else
            set candidates $lead(__@@IDENT@@_paths "$typed" dirs)
        end
    else
        # fish matches the candidates against the word itself; count those that begin with it.
        set -l matching
        for value in $values
            if string match -q -- "$cur*" $value
                set -a matching $value
            end
        end
        if test (count $matching) -eq 0; and test (math "bitand($directive, @@NO_FILE_COMP@@)") -eq 0
            set candidates $lead(__@@IDENT@@_paths "$typed" files)
        else if test (count $matching) -eq 1; and test (math "bitand($directive, @@NOSPACE@@)") -ne 0
            # fish adds a space after a lone candidate; a second one that only extends it
            # makes fish insert the common part and stop there.
            set candidates $matching[1] $matching[1].
        end
    end

    # The registration keeps the order given; sort here unless the program asks to keep it.
    if test (math "bitand($directive, @@KEEP_ORDER@@)") -eq 0; and test (count $candidates) -gt 1
        set candidates (printf '%s\n' $candidates | sort)
    end
    printf '%s\n' $candidates
end

complete -c @@ROOT@@ -e
complete -c @@ROOT@@ -f -k -a '(__@@IDENT@@_candidates)'
)SCRIPT";

constexpr std::string_view kPowerShellScript = R"SCRIPT(# PowerShell completion for @@ROOT@@
#
# Load it in the current session with:
#     @@ROOT@@ completion powershell | Out-String | Invoke-Expression

# Appends one line to the file named by BASH_COMP_DEBUG_FILE, when that is set.
function __@@IDENT@@_Debug([string]$Line) {
    if ($env:BASH_COMP_DEBUG_FILE) {
        Add-Content -LiteralPath $env:BASH_COMP_DEBUG_FILE -Value $Line
    }
}

# Quotes a value for the command line when it holds characters that PowerShell treats specially.
function __@@IDENT@@_Quote([string]$Value) {
    if ($Value -match '[\s''"`$(){}\[\];,|&<>@#]') {
        return "'" + ($Value -replace "'", "''") + "'"
    }
    return $Value
}

Register-ArgumentCompleter -Native -CommandName '@@ROOT@@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the one at the cursor, as the shell split them.
    $words = @()
    foreach ($element in $CommandAst.CommandElements | Select-Object -Skip 1) {
        if ($element.Extent.EndOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    $current = [string]$WordToComplete
    $request = @('@@REQUEST@@') + $words + @($current)
    __@@IDENT@@_Debug "completion request: $($request -join ' ')"

    # Before 7.3 (and in the legacy mode) an empty argument never reaches a native program.
    $version = $PSVersionTable.PSVersion
    $passing = Get-Variable -Name PSNativeCommandArgumentPassing -ValueOnly -ErrorAction SilentlyContinue
    if ($current -eq '' -and ($version.Major -lt 7 -or ($version.Major -eq 7 -and $version.Minor -lt 3) -or
            $passing -eq 'Legacy')) {
        $request[-1] = '""'
    }

    $savedActiveHelp = $env:@@ACTIVE_HELP_VAR@@
    $env:@@ACTIVE_HELP_VAR@@ = '0'
    try {
        $answer = @(& '@@ROOT@@' @request 2> $null)
    } finally {
        $env:@@ACTIVE_HELP_VAR@@ = $savedActiveHelp
    }

    $directive = @@ERROR@@
    if ($answer.Count -gt 0 -and [string]$answer[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        $answer = @($answer | Select-Object -SkipLast 1)
    }
    __@@IDENT@@_Debug "directive: $directive"

    $candidates = @()
    foreach ($line in $answer) {
        $line = [string]$line
        if ($line -eq '' -or $line.StartsWith('@@ACTIVE_HELP_MARKER@@')) { continue }
        __@@IDENT@@_Debug "candidate: $line"
        $parts = @($line -split "`t", 2)
        $note = if ($parts.Count -gt 1) { $parts[1] } else { '' }
        $candidates += [pscustomobject]@{ Value = $parts[0]; Note = $note }
    }

    # A result that leaves the word as it is: offering nothing would let PowerShell
    # fall back to file names.
    $nothing = {
        $text = if ($WordToComplete) { [string]$WordToComplete } else { ' ' }
        [System.Management.Automation.CompletionResult]::new($text, $text, 'ParameterValue', $text)
    }

    if ($directive -band @@ERROR@@) {
        __@@IDENT@@_Debug 'the program reported an error: no completions'
        return (& $nothing)
    }

    if ($directive -band (@@FILTER_FILE_EXT@@ -bor @@FILTER_DIRS@@)) {
        # The word may hold a flag ("--flag=") and a folder before the name being completed.
        $lead = ''
        $typed = $current
        if ($typed -match '^(-[^=]*=)(.*)$') {
            $lead = $Matches[1]
            $typed = $Matches[2]
        }
        $cut = [Math]::Max($typed.LastIndexOf('/'), $typed.LastIndexOf('\'))
        $folder = $typed.Substring(0, $cut + 1)
        $leaf = $typed.Substring($cut + 1)
        $base = '.'
        if (($directive -band @@FILTER_DIRS@@) -and $candidates.Count -gt 0) { $base = $candidates[0].Value }
        if ($folder) { $base = Join-Path $base $folder }
        $items = @(Get-ChildItem -LiteralPath $base -Force -ErrorAction SilentlyContinue |
            Where-Object { $_.Name.StartsWith($leaf, [System.StringComparison]::Ordinal) })
        $results = @()
        foreach ($item in $items) {
            $text = $lead + $folder + $item.Name
            if ($item.PSIsContainer) {
                $results += [System.Management.Automation.CompletionResult]::new(
                    (__@@IDENT@@_Quote $text), $item.Name, 'ProviderContainer', $item.Name)
            } elseif ($directive -band @@FILTER_FILE_EXT@@) {
                # Files with one of the extensions given; every file when none is given.
                $wanted = $candidates.Count -eq 0
                foreach ($ext in $candidates) {
                    if ($item.Name.EndsWith('.' + $ext.Value, [System.StringComparison]::Ordinal)) { $wanted = $true }
                }
                if ($wanted) {
                    $results += [System.Management.Automation.CompletionResult]::new(
                        (__@@IDENT@@_Quote $text), $item.Name, 'ProviderItem', $item.Name)
                }
            }
        }
        if ($results.Count -eq 0) { return (& $nothing) }
        return $results
    }

    $matching = @($candidates | Where-Object { $_.Value.StartsWith($current, [System.StringComparison]::Ordinal) })
    if ($matching.Count -eq 0) {
        if ($directive -band @@NO_FILE_COMP@@) { return (& $nothing) }
        return   # PowerShell completes file names itself
    }
    if (-not ($directive -band @@KEEP_ORDER@@)) {
        $matching = @($matching | Sort-Object -Property Value -CaseSensitive)
    }
    $space = if ($directive -band @@NOSPACE@@) { '' } else { ' ' }
    foreach ($candidate in $matching) {
        $tip = if ($candidate.Note) { $candidate.Note } else { $candidate.Value }
        [System.Management.Automation.CompletionResult]::new(
            (__@@IDENT@@_Quote $candidate.Value) + $space, $candidate.Value, 'ParameterValue', $tip)
    }
}
)SCRIPT";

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
    text = kBashScript;
  } else if (shell == "zsh") {
    text = kZshScript;
  } else if (shell == "fish") {
    text = kFishScript;
  } else if (shell == "powershell") {
    text = kPowerShellScript;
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
