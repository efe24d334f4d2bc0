# fish completion for @@ROOT@@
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
