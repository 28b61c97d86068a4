# shellcheck shell=bash
# Sourced by the benchmarks that run the real driver daemon and service on a private runtime
# dir, so that nothing of the machine's own Vaultex is touched.
#
# private_daemons_env WORK PREFIX   exports the variables that keep the daemons' sockets,
#                                   mounts and settings under WORK, and writes an empty
#                                   VaultexKrnl.conf (append options to it before starting)
# start_private_daemons BUILD SERVICE [NAME=VALUE...]
#                                   starts VaultexKrnl (with the NAME=VALUE words in its
#                                   environment) and the service, logs in WORK
# stop_private_daemons              ends them and removes every mount, loop device and file
#                                   under WORK (for a trap; never fails)

private_daemons_env() {
    pd_work=$1
    pd_krnl_pid=
    pd_srv_pid=
    export VAULTEX_RUNTIME_DIR=$pd_work/run VAULTEX_MOUNT_ROOT=$pd_work/media VAULTEX_CHANNEL_PREFIX=$2
    export VAULTEX_KRNL_CONFIG=$pd_work/VaultexKrnl.conf VAULTEX_SERVICE_MANAGER=plain
    export VAULTEX_CONFIG=$pd_work/vaultex.conf
    printf '[Options]\n' >"$VAULTEX_KRNL_CONFIG"
    mkdir -p "$VAULTEX_MOUNT_ROOT"
}

start_private_daemons() {
    env "${@:3}" "$1/driver/daemon/VaultexKrnl" --runtime-dir "$VAULTEX_RUNTIME_DIR" --config "$VAULTEX_KRNL_CONFIG" \
        >"$pd_work/driver.log" 2>&1 &
    pd_krnl_pid=$!
    for _ in $(seq 100); do grep -q "VaultexKrnl: ready" "$pd_work/driver.log" && break; sleep 0.1; done
    "$1/service/$2" >"$pd_work/service.log" 2>&1 &
    pd_srv_pid=$!
    sleep 0.5
}

stop_private_daemons() {
    set +e
    # The loop devices on the volume files, named while the volume files' mount still stands:
    # once it is detached below, they name their files without it.
    local volume_loops
    volume_loops=$(losetup -a | grep "$pd_work/run/volumes/" | cut -d: -f1)
    [[ -n $pd_srv_pid ]] && kill "$pd_srv_pid" && wait "$pd_srv_pid" 2>/dev/null
    awk '{print $2}' /proc/self/mounts | grep "^$pd_work/" | sort -r | xargs -r -n1 umount -l
    xargs -r -n1 losetup -d <<<"$volume_loops" 2>/dev/null
    [[ -n $pd_krnl_pid ]] && kill "$pd_krnl_pid" && wait "$pd_krnl_pid" 2>/dev/null
    umount -l "$pd_work/run/volumes" 2>/dev/null
    rm -f /dev/shm/"$VAULTEX_CHANNEL_PREFIX"* /dev/shm/sem."$VAULTEX_CHANNEL_PREFIX"*
    rm -rf "$pd_work"
}
