#!/usr/bin/env bash
# Installs the package with apt into a fresh minimal Debian 12 root (debootstrap's minbase
# from the Debian mirror that apt uses on this machine) and runs the installed programs
# there: vaultex-cli --help, vaultex-selftest, and each daemon's own help, so that a library
# missing from Depends shows as a failure. Recommends are not installed.
#
# The root is made once and kept as a tarball in $VX_DEBIAN_ROOT_CACHE (default
# /var/cache/vaultex-packaging), remade when older than a week; each run unpacks a copy.
# Under CI (CI=true) without a cached root, the test runs only when the commit under test
# changes packaging/ (debootstrap takes minutes).
# Arguments: build dir, source dir, helper service program name, driver image name.
set -euo pipefail
build=$1 source=$2 service=$3 image=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package-lib.sh
. "$here/package-lib.sh"
cache=${VX_DEBIAN_ROOT_CACHE:-/var/cache/vaultex-packaging}
tarball=$cache/bookworm-minbase.tar

skip() { echo "fresh-root: skipped: $*"; exit 77; }
fail() { echo "fresh-root: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || skip "needs root for debootstrap and chroot"
command -v debootstrap >/dev/null || skip "needs debootstrap (scripts/setup-deps.sh installs it)"

# The first source of apt's whose suites include bookworm itself.
debian_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        awk 'BEGIN { RS = "" } {
            uri = ""; ok = 0; n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) {
                if (lines[i] ~ /^URIs:/) { split(lines[i], f, " "); uri = f[2] }
                if (lines[i] ~ /^Suites:/) { m = split(lines[i], f, " "); for (j = 2; j <= m; j++) if (f[j] == "bookworm") ok = 1 }
            }
            if (ok && uri != "") { print uri; exit }
        }' "$file"
    done
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -nE 's/^deb +(\[[^]]*\] +)?([a-z]+:[^ ]+) +bookworm( .*)?$/\2/p'
}

work=$(mktemp -d /tmp/vx-fresh-root.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir "$work/pkg" "$work/root"
deb=$(build_package "$build" "$work/pkg")

if [[ ! -f $tarball || -n $(find "$tarball" -mtime +7 2>/dev/null) ]]; then
    if [[ ${CI:-} == true ]] && git -C "$source" diff --quiet HEAD^ HEAD -- packaging/ 2>/dev/null; then
        skip "no cached Debian root, and this commit does not change packaging/"
    fi
    mirror=$(debian_mirror | head -n1)
    [[ -n $mirror ]] || skip "apt has no source for bookworm here"
    echo "fresh-root: making a minimal Debian 12 root (a few minutes; kept in $cache)"
    debootstrap --variant=minbase bookworm "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 30 "$work/debootstrap.log"; fail "debootstrap failed"; }
    mkdir -p "$cache"
    tar -C "$work/root" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
else
    tar -C "$work/root" -xf "$tarball"
fi

root=$work/root
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
grep '^vaultex:' "$work/install.log" || true
grep -q "not started" "$work/install.log" || fail "the install in a chroot does not say that the daemons were not started"
grep -q "adduser USER vaultex" "$work/install.log" || fail "a first install does not say how to let users mount"

in_root vaultex-cli --help >"$work/help.log" 2>&1 || { cat "$work/help.log"; fail "vaultex-cli --help failed"; }
grep -q "^Usage: vaultex-cli" "$work/help.log" || fail "vaultex-cli --help printed no usage"
in_root vaultex-selftest || fail "vaultex-selftest failed"
# The daemons need only start far enough to show their help: every library they link loads.
in_root "/usr/lib/vaultex/$service" --help | grep -q "For Install use -i" || fail "$service does not run"
in_root "/usr/lib/vaultex/drv/$image" --help 2>&1 | grep -q "usage: VaultexKrnl" || fail "drv/$image does not run"
status=0
in_root /usr/lib/vaultex/SetupBridge || status=$?
[[ $status -eq 1 ]] || fail "SetupBridge without arguments exits $status, not 1"
[[ -f $root/usr/share/man/man1/vaultex-cli.1.gz ]] ||
    fail "no manual page for vaultex-cli"
echo "fresh-root: ok ($(basename "$deb") in a minimal Debian 12 root)"
