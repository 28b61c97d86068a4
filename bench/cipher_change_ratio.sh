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

source bench/private-daemons.sh
private_daemons_env "$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}"/vx-cipher-change-XXXXXX)" "vxbench$$_"
work=$pd_work
if [[ -n ${VX_BENCH_CIPHER_THREADS:-} ]]; then
    printf 'CipherThreads = dword:%08x\n' "$VX_BENCH_CIPHER_THREADS" >>"$VAULTEX_KRNL_CONFIG"
fi
echo "driver cipher threads: ${VX_BENCH_CIPHER_THREADS:-default (one per processor, at most 8)}; $(uptime)"
trap stop_private_daemons EXIT
start_private_daemons "$build" "$service"
"$build/bench/vx_cipher_change_bench" "$work" "$size" "$runs"
