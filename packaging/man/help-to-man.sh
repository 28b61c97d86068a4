#!/usr/bin/env bash
# Writes a manual page from a program's own help, so the page says what the program says.
#   help-to-man.sh OUTPUT NAME SECTION VERSION DATE SUMMARY EXTRA_ROFF -- COMMAND...
# The help COMMAND prints (standard output and error) becomes the DESCRIPTION; for
# vaultex-cli each command's own help follows under COMMANDS. EXTRA_ROFF (a file, or "")
# is appended as it stands (FILES, SEE ALSO and the like). The page is gzipped as Debian wants.
set -euo pipefail
output=$1 name=$2 section=$3 version=$4 date=$5 summary=$6 extra=$7
shift 8
help=("$@")

# Text as roff: backslashes and minus signs escaped, no line taken for a request.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
block() { echo ".nf"; roff; echo ".fi"; }

page=$(mktemp)
trap 'rm -f "$page"' EXIT
overview=$("${help[@]}" 2>&1) || true
[[ -n $overview ]] || { echo "help-to-man: ${help[*]} printed nothing" >&2; exit 1; }
{
    echo ".TH $(tr '[:lower:]' '[:upper:]' <<<"$name") $section \"$date\" \"Vaultex $version\""
    echo ".SH NAME"
    echo "$name \\- $summary"
    echo ".SH DESCRIPTION"
    block <<<"$overview"
    if [[ $name == vaultex-cli ]]; then
        echo ".SH COMMANDS"
        # The commands are the indented first words of the overview's groups.
        for command in $(sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p' <<<"$overview"); do
            echo ".SS $command"
            "${help[@]}" "$command" 2>&1 | block
        done
    fi
    if [[ -n $extra ]]; then
        cat "$extra"
    fi
} >"$page"
gzip -9n <"$page" >"$output"
