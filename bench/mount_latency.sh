#!/usr/bin/env bash
# Time from "mount" to a usable file system (worst case: the password and keyfile open slot 4
# of 5), median of N runs (default 11), with its breakdown. Builds what it needs, starts a
# private VaultexKrnl and VaultexSrv on a temporary runtime dir, and removes everything again.
# Needs root (FUSE, loop devices, mount).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
if [[ $(getconf LONG_BIT) == 64 ]]; then service=VaultexSrv64; else service=VaultexSrv; fi
cmake --preset default >/dev/null
cmake --build --preset default -j"${VX_JOBS:-3}" --target vx_mount_latency VaultexKrnl "$service" >/dev/null
build=$(pwd)/build/default

source bench/private-daemons.sh
private_daemons_env "$(mktemp -d /tmp/vx-mount-latency-XXXXXX)" "vxbench$$_"
work=$pd_work
trap stop_private_daemons EXIT
start_private_daemons "$build" "$service"
"$build/bench/vx_mount_latency" "$work" "$runs"
