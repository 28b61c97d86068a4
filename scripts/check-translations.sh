#!/usr/bin/env bash
# Checks that an area's translation source covers every text its code marks:
#   check-translations.sh <area> <Language> <file or folder>...
# Runs lupdate over the given sources into a copy of lang/<Language>/<area>.ts and fails,
# naming them, when a text has no translation there.
set -euo pipefail
cd "$(dirname "$0")/.."
area=$1 language=$2
shift 2
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
source=lang/$language/$area.ts
[[ -f $source ]] || { echo "translations: $source is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source" "$work/$area.ts"
"$lupdate" -silent -locations none "$@" -ts "$work/$area.ts" 2>/dev/null
# lupdate writes one element a line: remember each source, report it when its translation
# is unfinished or empty.
missing=$(awk '
    /<source>/ { source = $0; sub(/.*<source>/, "", source); sub(/<\/source>.*/, "", source) }
    /<translation/ && (/type="unfinished"/ || /<translation><\/translation>/ || /<translation\/>/) {
        print "  " source
    }' "$work/$area.ts")
if [[ -n $missing ]]; then
    echo "translations: $source has no $language for:"
    echo "$missing"
    exit 1
fi
echo "translations: $source complete"
