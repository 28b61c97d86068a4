#!/usr/bin/env bash
# lintian --pedantic on the package: no error and no warning; each pedantic note that stays is
# overridden in packaging/debian/lintian-overrides with the reason.
# Arguments: build dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package-lib.sh
. "$here/package-lib.sh"
command -v lintian >/dev/null || { echo "lintian: skipped: not installed (scripts/setup-deps.sh installs it)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$(build_package "$1" "$work")
# lintian exits non-zero when it reports errors; the tags decide here.
lintian --pedantic --display-info --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -qE '^(E|W|P): ' "$work/lintian.log"; then
    echo "lintian: the package has the errors, warnings or pedantic notes above"
    exit 1
fi
echo "lintian: ok"
