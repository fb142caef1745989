#!/usr/bin/env bash
# Drives the bash completion of trawlex-cli as bash does on Tab: an interactive shell with the
# bash-completion package loaded, COMP_WORDS and COMP_CWORD set, the completion function called.
# Arguments: the completion file, trawlex-cli (its --help names every option to complete).
# Run with bash -i.
set -u
completion=$1
cli=$2
[[ $- == *i* ]] || { echo "run me with bash -i"; exit 2; }
source /usr/share/bash-completion/bash_completion || exit 2
source "$completion" || exit 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch a.sr B.SR c.opt d.top e.txt f.fop g.html

failures=0
# Completes the last word; the words are as bash splits them ("=" is a word of its own).
# Prints the offered words sorted, on one line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=""
    local word
    for word in "${COMP_WORDS[@]}"; do
        if [[ $word == = || ${COMP_LINE: -1} == = ]]; then COMP_LINE+=$word
        else COMP_LINE+="${COMP_LINE:+ }$word"; fi
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    # compopt complains outside a real Tab; what is offered is all that counts.
    _trawlex_cli trawlex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}
expect() { # expected words (one string), then the words of the command line
    local want=$1; shift
    local got; got=$(offered "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: trawlex-cli ${*:2}<Tab>: offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "--sort"                         trawlex-cli --so
expect "modified name size type url"    trawlex-cli --sort ""
expect "size"                           trawlex-cli --sort = s
expect "files folders"                  trawlex-cli -n "*.iso" --type f
expect "exclude"                        trawlex-cli --folder-mode e
expect "accessed created modified"      trawlex-cli --date ""
expect "days months weeks"              trawlex-cli --during 2 ""
expect ""                               trawlex-cli --between 2024-01-01 ""
expect ""                               trawlex-cli --larger ""
expect "B.SR a.sr sub"                  trawlex-cli --in-result ""
expect "B.SR a.sr sub"                  trawlex-cli --save ""
expect "c.opt sub"                      trawlex-cli -c ""
expect "d.top e.txt sub"                trawlex-cli --servers ""
expect "f.fop sub"                      trawlex-cli --folders ""
expect "g.html sub"                     trawlex-cli --export-html ""
expect "sub"                            trawlex-cli --local ""
expect "sub"                            trawlex-cli --download ""
expect "overwrite rename skip"          trawlex-cli --download d --existing ""
expect "ftp:// ftpes:// ftps:// sftp://" trawlex-cli -s ""
expect "sftp://"                        trawlex-cli -s s

# Every long option of --help, and nothing else, completes from "--".
want=$("$cli" --help | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u | xargs)
expect "$want" trawlex-cli --json --

if ((failures > 0)); then
    echo "$failures completion(s) wrong"
    exit 1
fi
echo "every completion as expected"
