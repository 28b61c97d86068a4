# Shared by the maintainer scripts (pasted into each when the package is built).
# The installed layout always: the VAULTEX_* overrides are for tests of a build tree.
unset VAULTEX_RUNTIME_DIR VAULTEX_MOUNT_ROOT VAULTEX_UNIT_DIR VAULTEX_SERVICE_MANAGER \
    VAULTEX_CHANNEL_PREFIX VAULTEX_KRNL_CONFIG VAULTEX_CONFIG
VX_DIR=/usr/lib/vaultex
VX_SERVICE_PROGRAM=$VX_DIR/@VX_SERVICE_PROGRAM@
VX_DRIVER_PROGRAM=$VX_DIR/drv/@VX_DRIVER_IMAGE@
VX_CLI=/usr/bin/vaultex-cli
VX_RUNTIME=/run/vaultex
VX_UNITS=/etc/systemd/system
VX_STOP_SECONDS=${VX_STOP_SECONDS:-30}

vx_systemd() { [ -d /run/systemd/system ]; }

# The pids of the processes that run PROGRAM. With "any", also those whose program file
# dpkg has just replaced or removed (the kernel then adds " (deleted)").
vx_pids() { # program [any]
    for vx_link in /proc/[0-9]*/exe; do
        vx_target=$(readlink "$vx_link" 2>/dev/null) || continue
        if [ "$vx_target" = "$1" ] || { [ "${2:-}" = any ] && [ "$vx_target" = "$1 (deleted)" ]; }; then
            vx_pid=${vx_link#/proc/}
            echo "${vx_pid%/exe}"
        fi
    done
}

# Stops a daemon and waits until it has exited: through systemd when it runs the unit, then
# SIGTERM to every process that still runs the program. Fails after VX_STOP_SECONDS.
vx_stop() { # unit program
    if vx_systemd && systemctl is-active --quiet "$1.service" 2>/dev/null; then
        timeout "$VX_STOP_SECONDS" systemctl stop "$1.service" || true
    fi
    vx_left=$(vx_pids "$2" any)
    [ -n "$vx_left" ] || return 0
    # shellcheck disable=SC2086 # one pid a word
    kill -TERM $vx_left 2>/dev/null || true
    vx_ticks=0
    while [ -n "$(vx_pids "$2" any)" ]; do
        if [ "$vx_ticks" -ge $((VX_STOP_SECONDS * 5)) ]; then
            echo "vaultex: $1 ($2, pid $(vx_pids "$2" any | tr '\n' ' ')) did not stop within" \
                "$VX_STOP_SECONDS seconds. Stop it, then run the package step again." >&2
            return 1
        fi
        sleep 0.2
        vx_ticks=$((vx_ticks + 1))
    done
    return 0
}

# Unmounts every Vaultex disk, so that stopping the driver cuts off no open disk. Fails,
# naming the disks that stay mounted, when one is in use.
vx_unmount_all() {
    # No driver, no disks: every disk lives in the driver daemon.
    [ -n "$(vx_pids "$VX_DRIVER_PROGRAM" any)" ] || return 0
    if [ ! -x "$VX_CLI" ]; then
        echo "vaultex: the Vaultex driver runs, but $VX_CLI is missing: cannot unmount its disks." >&2
        return 1
    fi
    if "$VX_CLI" list 2>/dev/null | grep -q '^No Vaultex disks are mounted'; then
        return 0
    fi
    if "$VX_CLI" unmount --all >/dev/null 2>&1; then
        echo "vaultex: every Vaultex disk has been unmounted."
        return 0
    fi
    echo "vaultex: a Vaultex disk is in use, so the driver cannot be stopped. Still mounted:" >&2
    "$VX_CLI" list >&2 2>&1 || true
    echo "vaultex: close the files and programs that use these disks (or unmount one with" \
        "\"vaultex-cli unmount X --force\", which may lose their unsaved changes), then try again." >&2
    return 1
}

# The unit files of our services: every unit whose program lies below /usr/lib/vaultex.
vx_units() {
    for vx_unit in "$VX_UNITS"/*.service; do
        [ -f "$vx_unit" ] && grep -q "^ExecStart=$VX_DIR/" "$vx_unit" && echo "$vx_unit"
    done
    return 0
}

vx_remove_units() {
    for vx_unit in $(vx_units); do
        vx_name=${vx_unit##*/}
        if vx_systemd; then
            systemctl disable "$vx_name" >/dev/null 2>&1 || true
        fi
        for vx_want in "$VX_UNITS"/*.wants/"$vx_name"; do
            if [ -L "$vx_want" ]; then rm -f "$vx_want"; fi
        done
        rm -f "$vx_unit"
    done
    if vx_systemd; then
        systemctl daemon-reload >/dev/null 2>&1 || true
    fi
}
