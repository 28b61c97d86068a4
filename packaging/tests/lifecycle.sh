#!/usr/bin/env bash
# The package's whole life on this machine, as root: install (the daemons come up running the
# installed programs) -> a container mounted and written -> upgrade with the same package (its
# disk unmounted first, the daemons replaced by the new programs, the container and the
# settings kept) -> removal refused while a disk is in use, the disk still mounted and
# readable -> removal -> purge (nothing of the package left, the container untouched).
#
# It uses the machine's real /run/vaultex, /media/vaultex and /etc/systemd/system, so it runs
# only on a machine where Vaultex is not installed and none of these hold Vaultex's files, and
# it puts the machine back as it found it, also when it fails. Run it serialized, under the
# integration lock (flock /tmp/vx-integration.lock).
# Arguments: build dir, helper service program name, driver image name.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package-lib.sh
. "$here/package-lib.sh"
unset VAULTEX_RUNTIME_DIR VAULTEX_MOUNT_ROOT VAULTEX_UNIT_DIR VAULTEX_SERVICE_MANAGER \
    VAULTEX_CHANNEL_PREFIX VAULTEX_KRNL_CONFIG VAULTEX_CONFIG

skip() { echo "lifecycle: skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root"
[[ -e /dev/fuse ]] || skip "needs /dev/fuse"
if dpkg-query -W -f='${Status}' vaultex 2>/dev/null | grep -qv "not-installed"; then
    skip "the package vaultex is already on this machine"
fi
for path in /usr/lib/vaultex /run/vaultex /media/vaultex /etc/systemd/system/VaultexService.service \
    /etc/systemd/system/VaultexKrnl.service /etc/systemd/system/VaultexSrv.service /dev/shm/VaultexSvcRequest; do
    [[ ! -e $path ]] || skip "$path exists: this machine runs Vaultex already"
done

work=$(mktemp -d /tmp/vx-lifecycle.XXXXXX)
cli=/usr/bin/vaultex-cli
srv=/usr/lib/vaultex/$2
krnl=/usr/lib/vaultex/drv/$3
group_was_there=0
getent group vaultex >/dev/null && group_was_there=1
holder=

# Whatever happened, the machine is left as it was: no holder, no disk, no package.
cleanup() {
    set +e
    [[ -n $holder ]] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
    if [[ -x $cli ]]; then "$cli" unmount --all --force >/dev/null 2>&1; fi
    if dpkg-query -W -f='${Status}' vaultex 2>/dev/null | grep -qv "not-installed"; then
        dpkg --purge vaultex >"$work/cleanup.log" 2>&1 || cat "$work/cleanup.log"
    fi
    ((group_was_there)) || groupdel vaultex 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "lifecycle: $*" >&2; exit 1; }
# The pids of processes that run exactly this file (not a replaced one).
pids_of() {
    local link
    for link in /proc/[0-9]*/exe; do
        [[ $(readlink "$link" 2>/dev/null) == "$1" ]] && { link=${link#/proc/}; echo "${link%/exe}"; }
    done
    return 0
}
replaced_of() {
    local link
    for link in /proc/[0-9]*/exe; do
        [[ $(readlink "$link" 2>/dev/null) == "$1 (deleted)" ]] && echo "${link#/proc/}"
    done
    return 0
}
expect_daemons_running_installed() {
    local what=$1
    [[ -n $(pids_of "$srv") ]] || fail "$what: no process runs $srv"
    [[ -n $(pids_of "$krnl") ]] || fail "$what: no process runs $krnl"
    [[ -z $(replaced_of "$srv")$(replaced_of "$krnl") ]] || fail "$what: a daemon still runs a replaced program"
    "$cli" version | grep -q '^service: running' || fail "$what: the service does not answer"
}
password() { echo "lifecycle-password-1"; }

mkdir "$work/pkg"
deb=$(build_package "$build" "$work/pkg")

echo "== install"
dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }
cat "$work/install.log"
expect_daemons_running_installed "after install"
if [[ ! -d /run/systemd/system ]]; then
    grep -q "SetupBridge on_install" "$work/install.log" || fail "install does not say how to start the daemons here"
    grep -q "systemctl" "$work/install.log" && fail "install suggests systemctl on a machine without systemd"
fi
getent group vaultex >/dev/null || fail "no group vaultex"

echo "== a container, mounted and written"
container=$work/box.vxc
password | "$cli" create "$container" --size 24 --no-fill --password-stdin --mount >"$work/create.log" 2>&1 ||
    { cat "$work/create.log"; fail "create failed"; }
letter=$("$cli" list | awk -v c="$container" '$NF == c { print substr($1, 1, 1) }')
[[ -n $letter ]] || { "$cli" list; fail "the new container is not listed"; }
disk=/media/vaultex/$letter
echo "kept across the upgrade" >"$disk/note.txt"
printf '[General]\nDriverServiceName=VaultexKrnl\n' >/usr/lib/vaultex/settings.ini
old_pids="$(pids_of "$srv") $(pids_of "$krnl")"

echo "== upgrade with the same package"
dpkg -i "$deb" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; fail "upgrade failed"; }
cat "$work/upgrade.log"
expect_daemons_running_installed "after upgrade"
for pid in $old_pids; do
    [[ ! -d /proc/$pid ]] || fail "after upgrade: the old daemon $pid still runs"
done
[[ -f /usr/lib/vaultex/settings.ini ]] || fail "the upgrade lost settings.ini"
mountpoint -q "$disk" && fail "the upgrade left $disk mounted on a replaced driver"
password | "$cli" mount "$container" --letter "$letter" --password-stdin >/dev/null ||
    fail "the container does not mount after the upgrade"
[[ $(cat "$disk/note.txt") == "kept across the upgrade" ]] || fail "the container's file changed"

echo "== removal refused while a disk is in use"
(cd "$disk" && exec sleep 600) &
holder=$!
sleep 0.3
if dpkg -r vaultex >"$work/busy.log" 2>&1; then
    cat "$work/busy.log"
    fail "removal went ahead while $disk was in use"
fi
cat "$work/busy.log"
grep -q "in use" "$work/busy.log" || fail "the refusal does not say that a disk is in use"
dpkg-query -W -f='${Status}\n' vaultex | grep -q "install ok installed" ||
    fail "after the refusal the package is not installed and configured: $(dpkg-query -W -f='${Status}' vaultex)"
[[ $(cat "$disk/note.txt") == "kept across the upgrade" ]] || fail "the busy disk is no longer readable"
expect_daemons_running_installed "after the refused removal"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=

echo "== removal"
dpkg -r vaultex >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "removal failed"; }
cat "$work/remove.log"
[[ -z $(pids_of "$srv")$(pids_of "$krnl")$(replaced_of "$srv")$(replaced_of "$krnl") ]] ||
    fail "a daemon still runs after removal"
mountpoint -q "$disk" && fail "$disk is still mounted after removal"
ls /etc/systemd/system/Vaultex*.service 2>/dev/null && fail "units are left after removal"
[[ -e /run/vaultex ]] && fail "/run/vaultex is left after removal"
[[ -f /usr/lib/vaultex/settings.ini ]] || fail "removal (not purge) deleted settings.ini"

echo "== purge"
dpkg -P vaultex >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge failed"; }
cat "$work/purge.log"
left=$(ls -d /usr/lib/vaultex /run/vaultex /media/vaultex /etc/systemd/system/Vaultex* /dev/shm/*VaultexSvc* \
    /usr/share/doc/vaultex /usr/bin/vaultex-cli 2>/dev/null || true)
[[ -z $left ]] || fail "purge left: $left"
dpkg-query -W -f='${Status}' vaultex 2>/dev/null | grep -qv "not-installed" && fail "dpkg still knows vaultex"
[[ -s $container ]] || fail "the container file is gone"
echo "lifecycle: ok"
