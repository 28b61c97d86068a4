#!/usr/bin/env bash
# Where the time of a volume without cipher goes, layer by layer, side by side in one run:
# 1 GiB written once through the loop device, then read sequentially (O_DIRECT, bs=1M) from
#   the container file itself (the disk, what the worker's store reads cost),
#   the volume file (+ FUSE and the worker: one request at a time),
#   the loop device on it (+ the loop driver),
# and 4 KiB random reads (fio, libaio, direct) at queue depth 1 and 32 on the loop device
# of the volume and on a plain file's loop device: the volume serves one request at a time,
# so its depth 32 stays near its depth 1, where the plain file's grows with the disk's.
# Needs root, /dev/fuse, loop devices, fio.
#   bench/volume_path_costs.sh [BUILD_DIR]     (VX_BENCH_DIR, VX_BENCH_MIB, VX_BENCH_ROUNDS as
#   for volume_io_ratio.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/volume-common.sh
build=${1:-build/default}
daemon=$build/driver/daemon/VaultexKrnl
ctl=$build/bench/vx_volume_ctl
[[ -x $daemon && -x $ctl ]] || { echo "build $daemon and $ctl first" >&2; exit 1; }
mib=${VX_BENCH_MIB:-1024}
rounds=${VX_BENCH_ROUNDS:-3}
bytes=$(((mib + 64) * 1024 * 1024))
work=$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}/vx-path-XXXXXX")
runtime=$work/run
loops=()
daemon_pid=
cleanup() {
    set +e
    for l in "${loops[@]}"; do losetup -d "$l"; done
    if [[ -n $daemon_pid ]]; then kill "$daemon_pid"; wait "$daemon_pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
printf '[Options]\n' >"$work/VaultexKrnl.conf"
"$daemon" --runtime-dir "$runtime" --config "$work/VaultexKrnl.conf" 2>"$work/daemon.log" &
daemon_pid=$!
for _ in $(seq 200); do grep -q "VaultexKrnl: ready" "$work/daemon.log" && break; sleep 0.05; done

fio_iops() { # fio_iops DEVICE DEPTH
    fio --name=paths --filename="$1" --size=${mib}M --rw=randread --bs=4k --iodepth="$2" --ioengine=libaio \
        --direct=1 --runtime=8 --time_based --output-format=json 2>/dev/null | fio_figures | cut -d' ' -f1
}

fallocate -l "$bytes" "$work/none.vxc"
fallocate -l "$bytes" "$work/plain.img"
slot=$("$ctl" "$runtime/VaultexControl0" mount N file "$work/none.vxc" "$bytes" none)
volume_file=$runtime/volumes/VaultexVolume$slot
loop=$(losetup --find --show --direct-io=on "$volume_file")
loops+=("$loop")
plain_loop=$(losetup --find --show --direct-io=on "$work/plain.img")
loops+=("$plain_loop")
# Written once, so that every layer reads data the disk really holds.
dd if=/dev/zero of="$loop" bs=1M count="$mib" oflag=direct conv=fsync status=none
dd if=/dev/zero of="$plain_loop" bs=1M count="$mib" oflag=direct conv=fsync status=none

declare -A seq
for ((round = 1; round <= rounds; round++)); do
    drop_caches
    seq[disk]+=" $(rate if="$work/none.vxc" of=/dev/null bs=1M count="$mib" iflag=direct)"
    drop_caches
    seq[fuse]+=" $(rate if="$volume_file" of=/dev/null bs=1M count="$mib" iflag=direct)"
    drop_caches
    seq[loop]+=" $(rate if="$loop" of=/dev/null bs=1M count="$mib" iflag=direct)"
    drop_caches
    seq[plain]+=" $(rate if="$plain_loop" of=/dev/null bs=1M count="$mib" iflag=direct)"
done
declare -A iops
for ((round = 1; round <= rounds; round++)); do
    for depth in 1 32; do
        drop_caches
        iops[volume$depth]+=" $(fio_iops "$loop" $depth)"
        drop_caches
        iops[plain$depth]+=" $(fio_iops "$plain_loop" $depth)"
    done
done

per_mib() { awk -v r="$1" 'BEGIN { printf "%.0f", (r > 0) ? 1048576 / r : 0 }'; } # microseconds per MiB
echo "Volume without cipher, layer by layer: ${mib} MiB sequential reads, O_DIRECT, bs=1M; median of $rounds rounds"
printf '%-44s %10s %12s\n' "" "MB/s" "us per MiB"
for layer in "disk:the container file (disk)" "fuse:the volume file (+ FUSE, worker)" \
             "loop:its loop device (+ loop driver)" "plain:a plain file's loop device"; do
    key=${layer%%:*}
    m=$(median <<<"${seq[$key]}")
    printf '%-44s %10s %12s\n' "${layer#*:}" "$m" "$(per_mib "$m")"
done
printf '\n%-44s %10s %10s\n' "4 KiB random reads, IOPS" "depth 1" "depth 32"
printf '%-44s %10s %10s\n' "volume's loop device" "$(median <<<"${iops[volume1]}")" "$(median <<<"${iops[volume32]}")"
printf '%-44s %10s %10s\n' "plain file's loop device" "$(median <<<"${iops[plain1]}")" "$(median <<<"${iops[plain32]}")"
