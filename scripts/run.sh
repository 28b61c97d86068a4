#!/usr/bin/env bash
# Sets up, builds and runs Vaultex: makes sure the driver daemon (VaultexKrnl) and the helper
# service (VaultexSrv) run — through systemd when their units are installed there, otherwise as
# background processes of their own — and then starts the desktop program `vaultex` when a
# display is there ($DISPLAY or $WAYLAND_DISPLAY) and no arguments are given; with arguments,
# or without a display, it runs vaultex-cli (without arguments: the daemons' state and
# vaultex-cli's commands).
#
#   bash scripts/run.sh                                   # the desktop program
#   bash scripts/run.sh create ~/secret.vxc --size 100    # vaultex-cli
#   bash scripts/run.sh mount ~/secret.vxc
#
# Starting the daemons needs root. Environment: VAULTEX_RUNTIME_DIR (default /run/vaultex),
# VAULTEX_MOUNT_ROOT (default /media/vaultex), VAULTEX_LOG_DIR (default /var/log/vaultex) for
# the logs of daemons started here, VX_JOBS for the build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
if [[ $(getconf LONG_BIT) == 64 ]]; then service=VaultexSrv64; else service=VaultexSrv; fi
cmake --preset default >/dev/null
targets=(vaultex-cli VaultexKrnl "$service")
have_display() { [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; }
if (($# == 0)) && have_display; then targets+=(vaultex vx_languages); fi
cmake --build --preset default -j"${VX_JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null

build=build/default
cli=$build/cli/vaultex-cli
krnl=$build/driver/daemon/VaultexKrnl
srv=$build/service/$service
runtime=${VAULTEX_RUNTIME_DIR:-/run/vaultex}
logs=${VAULTEX_LOG_DIR:-/var/log/vaultex}

driver_up() { "$cli" version 2>/dev/null | grep -Eq '^driver: +(VaultexKrnl|running)'; }
service_up() { "$cli" version 2>/dev/null | grep -q '^service: running'; }
systemd_unit() { [[ -d /run/systemd/system ]] && systemctl cat "$1.service" >/dev/null 2>&1; }

# Waits up to 20 s for a check to pass; shows the log's end when it does not.
wait_for() { # check, log
    for _ in $(seq 100); do
        if "$1"; then return 0; fi
        sleep 0.2
    done
    echo "run.sh: $2 did not come up; its log ends with:" >&2
    tail -n 20 "$2" >&2 || true
    return 1
}

start_daemon() { # name, log, command...
    local name=$1 log=$2
    shift 2
    if [[ $(id -u) -ne 0 ]]; then
        echo "run.sh: $name is not running, and only root can start it. Run this script as root (sudo)." >&2
        exit 4
    fi
    mkdir -p "$logs"
    echo "run.sh: starting $name (log: $log)" >&2
    VAULTEX_RUNTIME_DIR=$runtime setsid nohup "$@" >>"$log" 2>&1 </dev/null &
}

if ! driver_up; then
    if systemd_unit VaultexKrnl; then
        systemctl start VaultexKrnl
    else
        start_daemon VaultexKrnl "$logs/VaultexKrnl.log" "$krnl" --runtime-dir "$runtime"
    fi
    wait_for driver_up "$logs/VaultexKrnl.log"
fi
if ! service_up; then
    if systemd_unit VaultexSrv; then
        systemctl start VaultexSrv
    else
        VAULTEX_SERVICE_MANAGER=${VAULTEX_SERVICE_MANAGER:-plain} \
            start_daemon "$service" "$logs/VaultexSrv.log" "$srv"
    fi
    wait_for service_up "$logs/VaultexSrv.log"
fi

if (($# == 0)) && have_display; then
    exec "$build/gui/program/vaultex"
fi
if (($# == 0)); then
    "$cli" version
    echo
    exec "$cli" --help
fi
exec "$cli" "$@"
