# bash completion for @@ROOT@@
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
    # The word as typed: a "~/" that the shell has not expanded yet.
    # shellcheck disable=SC2088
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
