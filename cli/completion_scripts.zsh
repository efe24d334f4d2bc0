#compdef @@ROOT@@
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
