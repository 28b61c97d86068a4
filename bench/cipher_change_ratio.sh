#!/usr/bin/env bash
# Cipher change speed (AES-256 <-> Twofish-256 through the engine and the driver daemon,
# journal included) against the lower of the slower cipher's store transform and a plain
# 1 MiB read-and-write-back of the same file, side by side in one run (target >= 0.7).
# Usage: bench/cipher_change_ratio.sh [size MiB (default 512)] [runs (default 3)]
# Files under $VX_BENCH_DIR (default /var/tmp). Builds what it needs, starts a private
# VaultexKrnl and VaultexSrv on a temporary runtime dir, and removes everything again. Root.
# VX_BENCH_CIPHER_THREADS: the driver's CipherThreads (1: re-encryption on one thread, as
# before the driver recrypted on its cipher pool; default: one per processor, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-512}
runs=${2:-3}
if [[ $(getconf LONG_BIT) == 64 ]]; then service=VaultexSrv64; else service=VaultexSrv; fi
cmake --preset default >/dev/null
cmake --build --preset default -j"${VX_JOBS:-3}" --target vx_cipher_change_bench VaultexKrnl "$service" >/dev/null
build=$(pwd)/build/default

work=$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}"/vx-cipher-change-XXXXXX)
export VAULTEX_RUNTIME_DIR=$work/run VAULTEX_MOUNT_ROOT=$work/media VAULTEX_CHANNEL_PREFIX="vxbench$$_"
export VAULTEX_KRNL_CONFIG=$work/VaultexKrnl.conf VAULTEX_SERVICE_MANAGER=plain VAULTEX_CONFIG=$work/vaultex.conf
printf '[Options]\n' >"$VAULTEX_KRNL_CONFIG"
if [[ -n ${VX_BENCH_CIPHER_THREADS:-} ]]; then
    printf 'CipherThreads = dword:%08x\n' "$VX_BENCH_CIPHER_THREADS" >>"$VAULTEX_KRNL_CONFIG"
fi
echo "driver cipher threads: ${VX_BENCH_CIPHER_THREADS:-default (one per processor, at most 8)}; $(uptime)"
mkdir -p "$VAULTEX_MOUNT_ROOT"
krnl_pid=
srv_pid=
cleanup() {
    set +e
    [[ -n $srv_pid ]] && kill "$srv_pid" && wait "$srv_pid" 2>/dev/null
    awk '{print $2}' /proc/self/mounts | grep "^$work/" | sort -r | xargs -r -n1 umount -l
    losetup -a | grep "$work/run/volumes/" | cut -d: -f1 | xargs -r -n1 losetup -d
    [[ -n $krnl_pid ]] && kill "$krnl_pid" && wait "$krnl_pid" 2>/dev/null
    umount -l "$work/run/volumes" 2>/dev/null
    rm -f /dev/shm/"$VAULTEX_CHANNEL_PREFIX"* /dev/shm/sem."$VAULTEX_CHANNEL_PREFIX"*
    rm -rf "$work"
}
trap cleanup EXIT

"$build/driver/daemon/VaultexKrnl" --runtime-dir "$VAULTEX_RUNTIME_DIR" --config "$VAULTEX_KRNL_CONFIG" \
    >"$work/driver.log" 2>&1 &
krnl_pid=$!
for _ in $(seq 100); do grep -q "VaultexKrnl: ready" "$work/driver.log" && break; sleep 0.1; done
"$build/service/$service" >"$work/service.log" 2>&1 &
srv_pid=$!
sleep 0.5
"$build/bench/vx_cipher_change_bench" "$work" "$size" "$runs"
