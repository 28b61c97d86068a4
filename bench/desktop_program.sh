#!/usr/bin/env bash
# The desktop program's figures, side by side in one run on private daemons:
#   - start: from starting `vaultex` (no splash pause) to its main window drawn with both
#     lists filled (one mounted disk, three favourites), median of N runs (default 7),
#     beside `vaultex-cli list` (the engine's own listing, a process start included);
#   - mount: the engine's own mount beside the main window's mount from the dialog's OK to
#     the disk in the list (gui/program/vx_desktop_mount_bench), medians;
#   - idle: CPU used by a running `vaultex` with its timers (inactivity check, tray, device
#     watcher) over 20 s, as a share of one core.
# Needs root (FUSE, loop devices, mount). Runs offscreen unless DISPLAY is set.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
if [[ $(getconf LONG_BIT) == 64 ]]; then service=VaultexSrv64; else service=VaultexSrv; fi
cmake --preset default >/dev/null
cmake --build --preset default -j"${VX_JOBS:-3}" --target vaultex vaultex-cli vx_desktop_mount_bench VaultexKrnl "$service" >/dev/null
build=$(pwd)/build/default

source bench/private-daemons.sh
private_daemons_env "$(mktemp -d /tmp/vx-desktop-bench-XXXXXX)" "vxdbench$$_"
work=$pd_work
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run-user/$(id -u) VAULTEX_USER_RUNTIME_ROOT=$work/run-user
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export VAULTEX_NO_SPLASH=1
[[ -n ${DISPLAY:-} ]] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/Norvane"
app_pid=
cleanup() {
    set +e
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    "$build/cli/vaultex-cli" unmount --all --force >/dev/null 2>&1
    stop_private_daemons
}
trap cleanup EXIT

start_private_daemons "$build" "$service"
for _ in $(seq 100); do "$build/cli/vaultex-cli" version 2>/dev/null | grep -q '^service: running' && break; sleep 0.1; done

cli=$build/cli/vaultex-cli
echo "bench password" | "$cli" create "$work/a.vxc" --password-stdin --size 16 >/dev/null
echo "bench password" | "$cli" mount "$work/a.vxc" --password-stdin --letter B >/dev/null
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
favorites="$(hex "$work/a.vxc")01$(hex "$work/b.vxc")01$(hex "$work/c.vxc")00"
printf '[Software\\Norvane\\Vaultex\\General]\nFavorites=binary:%s\nProtectContainers=number:0\nAutoUnmount=number:1\n' \
    "$favorites" >"$XDG_CONFIG_HOME/Norvane/registry.ini"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

starts=()
lists=()
for _ in $(seq "$runs"); do
    t0=$(now_ms)
    ready=
    while IFS= read -r line; do
        if [[ $line == "vaultex: ready"* ]]; then ready=$(now_ms); fi
    done < <(VAULTEX_REPORT_READY=exit "$build/gui/program/vaultex" 2>&1)
    [[ -n $ready ]] || { echo "vaultex did not report ready" >&2; exit 1; }
    starts+=($((ready - t0)))
    t0=$(now_ms)
    "$cli" list >/dev/null
    lists+=($(($(now_ms) - t0)))
done
start_ms=$(printf '%s\n' "${starts[@]}" | median)
list_ms=$(printf '%s\n' "${lists[@]}" | median)
echo "start to main window drawn with lists filled: median ${start_ms} ms over $runs runs (all: ${starts[*]}; goal < 500 ms)"
echo "vaultex-cli list (process start + engine listing): median ${list_ms} ms"

"$cli" unmount B >/dev/null
echo "bench password" | "$cli" create "$work/m.vxc" --password-stdin --size 16 >/dev/null
QT_QPA_PLATFORM=offscreen "$build/gui/program/vx_desktop_mount_bench" "$work/m.vxc" "bench password" \
    "$work/bench-registry.ini" "$runs"

"$build/gui/program/vaultex" >"$work/vaultex.log" 2>&1 &
app_pid=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 20
after=$(ticks)
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN {printf "idle CPU with timers running: %.2f%% of one core over 20 s (goal < 1%%)\n", t * 100 / hz / 20}'
