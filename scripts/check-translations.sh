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
missing=$(python3 - "$work/$area.ts" <<'PY'
import sys, xml.etree.ElementTree as ET
for message in ET.parse(sys.argv[1]).iter("message"):
    translation = message.find("translation")
    if translation is None or translation.get("type") == "unfinished" or not (translation.text or "").strip():
        print("  " + (message.findtext("source") or ""))
PY
)
if [[ -n $missing ]]; then
    echo "translations: $source has no $language for:"
    echo "$missing"
    exit 1
fi
echo "translations: $source complete"
