#!/usr/bin/env bash
# The package's whole life on this machine, as root: the first 2.2.0 package (whose scripts
# did not wait for the service and left the driver running) installed, a container mounted
# and written -> upgrade to this package (the old daemons replaced by the new programs, the
# disk unmounted first, the container and the settings kept, the container mounts again) ->
# upgrade with the same package again -> removal refused while a disk is in use, the disk
# still mounted and readable -> removal -> purge (nothing of the package left, the container
# untouched).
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
for path in /usr/lib/vaultex /run/vaultex /var/lib/vaultex /media/vaultex /etc/systemd/system/VaultexService.service \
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
# A machine image may forbid starting services (policy-rc.d answers 101); this test starts them.
printf '#!/bin/sh\nexit 0\n' >"$work/allow-policy"
chmod +x "$work/allow-policy"
export POLICYRCD=$work/allow-policy

# The first 2.2.0 package: these programs with the maintainer scripts it had.
dpkg-deb -R "$deb" "$work/first"
cp "$here/first-2.2.0/postinst" "$here/first-2.2.0/prerm" "$work/first/DEBIAN/"
rm -f "$work/first/DEBIAN/postrm"
dpkg-deb -b "$work/first" "$work/first.deb" >/dev/null

echo "== install the first 2.2.0 package"
dpkg -i "$work/first.deb" >"$work/first.log" 2>&1 || { cat "$work/first.log"; fail "installing it failed"; }
for _ in $(seq 100); do
    "$cli" version 2>/dev/null | grep -q '^service: running' && break
    sleep 0.2
done
expect_daemons_running_installed "after installing the first package"

echo "== a container, mounted and written"
container=$work/box.vxc
password | "$cli" create "$container" --size 24 --no-fill --password-stdin --mount >"$work/create.log" 2>&1 ||
    { cat "$work/create.log"; fail "create failed"; }
letter=$("$cli" list | awk -v c="$container" '$NF == c { print substr($1, 1, 1) }')
[[ -n $letter ]] || { "$cli" list; fail "the new container is not listed"; }
disk=/media/vaultex/$letter
echo "kept across the upgrade" >"$disk/note.txt"
printf '[General]\nDriverServiceName=VaultexKrnl\n' >/usr/lib/vaultex/settings.ini

# An upgrade: the old daemons are gone, the new programs run, the disk was unmounted first
# (its driver is replaced) and mounts again with its file, and settings.ini stays.
upgrade() { # package, log name
    local old_pids
    old_pids="$(pids_of "$srv") $(pids_of "$krnl")"
    dpkg -i "$1" >"$work/$2.log" 2>&1 || { cat "$work/$2.log"; fail "$2 failed"; }
    cat "$work/$2.log"
    expect_daemons_running_installed "after $2"
    for pid in $old_pids; do
        [[ ! -d /proc/$pid ]] || fail "after $2: the old daemon $pid still runs"
    done
    [[ -f /usr/lib/vaultex/settings.ini ]] || fail "$2 lost settings.ini"
    mountpoint -q "$disk" && fail "$2 left $disk mounted on a replaced driver"
    password | "$cli" mount "$container" --letter "$letter" --password-stdin >/dev/null ||
        fail "the container does not mount after $2"
    [[ $(cat "$disk/note.txt") == "kept across the upgrade" ]] || fail "the container's file changed"
}

echo "== upgrade from the first package"
upgrade "$deb" upgrade-from-first
if [[ ! -d /run/systemd/system ]]; then
    grep -q "SetupBridge on_install" "$work/upgrade-from-first.log" ||
        fail "the upgrade does not say how to start the daemons here"
    grep -q "systemctl" "$work/upgrade-from-first.log" && fail "the upgrade suggests systemctl without systemd"
fi

echo "== upgrade with the same package"
upgrade "$deb" upgrade

if [[ -f /usr/share/applications/vaultex.desktop ]] && command -v xdg-mime >/dev/null; then
    echo "== the file manager knows container files"
    touch "$work/x.vxc"
    type=$(xdg-mime query filetype "$work/x.vxc")
    [[ $type == application/x-vaultex-container ]] || fail "x.vxc is $type, not a Vaultex container"
    [[ $(xdg-mime query default application/x-vaultex-container) == vaultex.desktop ]] ||
        fail "vaultex does not open container files"
fi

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
left=$(ls -d /usr/lib/vaultex /run/vaultex /var/lib/vaultex /media/vaultex /etc/systemd/system/Vaultex* /dev/shm/VaultexSvc* \
    /dev/shm/sem.VaultexSvc* /usr/share/doc/vaultex /usr/bin/vaultex-cli 2>/dev/null || true)
[[ -z $left ]] || fail "purge left: $left"
dpkg-query -W -f='${Status}' vaultex 2>/dev/null | grep -qv "not-installed" && fail "dpkg still knows vaultex"
[[ -s $container ]] || fail "the container file is gone"
echo "lifecycle: ok"
