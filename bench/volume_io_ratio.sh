#!/usr/bin/env bash
# Sequential O_DIRECT write and read of ext4 over Vaultex volumes, side by side in one run:
#   (a) an AES-256 volume, (b) a volume without cipher, (c) a plain file on a loop device;
# then four AES-256 volumes in parallel against one, and the daemon's memory with sixteen
# empty slots. Prints the ratios against their targets. Needs root, /dev/fuse, loop devices.
#
#   bench/volume_io_ratio.sh [BUILD_DIR]     (default build/default)
# VX_BENCH_DIR: where the container files live (default /var/tmp, on the machine's disk, as
# users' containers are; /dev/shm shows the volume stack's own cost without a disk);
# VX_BENCH_MIB: the size written and read (1024); VX_BENCH_ROUNDS: how many times each
# stack is measured, taking turns (3; the median is printed).
# Every container file and the plain file are allocated in full before they are used, as a
# created container is, so that no stack pays for first allocations the others do not. The
# page cache is dropped before each read, so that each stack reads what it stored (the
# daemon reads its container file through the cache, the plain loop device bypasses it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
daemon=$build/driver/daemon/VaultexKrnl
ctl=$build/bench/vx_volume_ctl
[[ -x $daemon && -x $ctl ]] || { echo "build $daemon and $ctl first" >&2; exit 1; }
mib=${VX_BENCH_MIB:-1024}
rounds=${VX_BENCH_ROUNDS:-3}
parallel_mib=$((mib / 2))
volume_bytes=$(((mib + mib / 4 + 64) * 1024 * 1024))

work=$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}/vx-bench-XXXXXX")
runtime=$work/run
loops=()
mounts=()
daemon_pid=
cleanup() {
    set +e
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
    for l in "${loops[@]}"; do losetup -d "$l"; done
    if [[ -n $daemon_pid ]]; then kill "$daemon_pid"; wait "$daemon_pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT

printf '[Options]\n' >"$work/VaultexKrnl.conf"
"$daemon" --runtime-dir "$runtime" --config "$work/VaultexKrnl.conf" 2>"$work/daemon.log" &
daemon_pid=$!
for _ in $(seq 200); do grep -q "VaultexKrnl: ready" "$work/daemon.log" && break; sleep 0.05; done
grep -q "VaultexKrnl: ready" "$work/daemon.log" || { cat "$work/daemon.log"; exit 1; }
socket=$runtime/VaultexControl0
rss_kib=$(awk '/VmRSS/ {print $2}' "/proc/$daemon_pid/status")

# attach FILE NAME -> mounts ext4 over a loop device on FILE at $work/NAME
attach() {
    local loop
    loop=$(losetup --find --show --direct-io=on "$1")
    loops+=("$loop")
    mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$loop"
    mkdir -p "$work/$2"
    mount "$loop" "$work/$2"
    mounts+=("$work/$2")
}

# rate "dd arguments" -> MB/s as dd measured it
rate() {
    dd "$@" 2>&1 | awk '/copied/ { for (i = 1; i <= NF; i++) if ($i ~ /^s,?$/) { s = $(i-1) }; printf "%.1f", $1 / s / 1e6 }'
}

allocate() { # allocate FILE -> a file of $volume_bytes with every block allocated
    fallocate -l "$volume_bytes" "$1" 2>/dev/null ||
        dd if=/dev/zero of="$1" bs=1M count=$((volume_bytes / 1048576)) status=none
}

drop_caches() {
    sync
    if [[ -w /proc/sys/vm/drop_caches ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

volume() { # volume LETTER CIPHER -> volume file of a new container
    local file=$work/$1.vxc slot
    allocate "$file"
    slot=$("$ctl" "$socket" mount "$1" file "$file" "$volume_bytes" "$2")
    echo "$runtime/volumes/VaultexVolume$slot"
}

measure() { # measure NAME MOUNTPOINT -> "write read"
    local w r
    w=$(rate if=/dev/zero of="$2/data" bs=1M count="$mib" oflag=direct conv=fsync)
    drop_caches
    r=$(rate if="$2/data" of=/dev/null bs=1M iflag=direct)
    rm -f "$2/data"
    echo "$w $r"
}

attach "$(volume A aes)" aes
attach "$(volume B none)" none
allocate "$work/plain.img"
attach "$work/plain.img" plain

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The three stacks take turns, $rounds times; each figure is the median of its rounds, so
# that a passing disturbance of the machine (another VM, the host's cache) is not taken
# for a property of one stack.
declare -A writes reads
for ((round = 1; round <= rounds; round++)); do
    for stack in aes none plain; do
        read -r w r < <(measure "$stack" "$work/$stack")
        writes[$stack]+=" $w"
        reads[$stack]+=" $r"
    done
done
aes_w=$(median <<<"${writes[aes]}"); aes_r=$(median <<<"${reads[aes]}")
none_w=$(median <<<"${writes[none]}"); none_r=$(median <<<"${reads[none]}")
plain_w=$(median <<<"${writes[plain]}"); plain_r=$(median <<<"${reads[plain]}")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t) ? "ok" : "BELOW TARGET" }'; }

echo "Sequential ${mib} MiB, O_DIRECT, bs=1M, ext4 over loop (direct I/O); files in ${VX_BENCH_DIR:-/var/tmp}; median of $rounds rounds"
printf '%-24s %10s %10s\n' "" "write MB/s" "read MB/s"
printf '%-24s %10s %10s\n' "(a) AES-256 volume" "$aes_w" "$aes_r"
printf '%-24s %10s %10s\n' "(b) volume, no cipher" "$none_w" "$none_r"
printf '%-24s %10s %10s\n' "(c) plain file on loop" "$plain_w" "$plain_r"
for pair in "a/c write:$aes_w:$plain_w:0.8" "a/c read:$aes_r:$plain_r:0.8" \
            "b/c write:$none_w:$plain_w:0.9" "b/c read:$none_r:$plain_r:0.9"; do
    IFS=: read -r name x y target <<<"$pair"
    r=$(ratio "$x" "$y")
    printf '%-24s %10s   (target >= %s: %s)\n' "ratio $name" "$r" "$target" "$(verdict "$r" "$target")"
done

# Four in parallel against one: AES volumes (reusing (a) as the first), and beside them
# plain loop files on the same medium, which show what the medium itself allows.
parallel() { # parallel MOUNT... -> aggregate MB/s of one write to each, all at once
    local start end pids=() m
    start=$(date +%s.%N)
    for m in "$@"; do
        dd if=/dev/zero of="$work/$m/data" bs=1M count="$parallel_mib" oflag=direct conv=fsync status=none &
        pids+=($!)
    done
    wait "${pids[@]}"
    end=$(date +%s.%N)
    for m in "$@"; do rm -f "$work/$m/data"; done
    awk -v s="$start" -v e="$end" -v n="$#" -v m="$parallel_mib" 'BEGIN { printf "%.1f", n * m * 1048576 / (e - s) / 1e6 }'
}
for l in C D E; do attach "$(volume $l aes)" "aes$l"; done
for l in 2 3 4; do allocate "$work/plain$l.img"; attach "$work/plain$l.img" "plain$l"; done
single=$(rate if=/dev/zero of="$work/aes/data" bs=1M count="$parallel_mib" oflag=direct conv=fsync)
rm -f "$work/aes/data"
aggregate=$(parallel aes aesC aesD aesE)
plain_single=$(rate if=/dev/zero of="$work/plain/data" bs=1M count="$parallel_mib" oflag=direct conv=fsync)
rm -f "$work/plain/data"
plain_aggregate=$(parallel plain plain2 plain3 plain4)
scale=$(ratio "$aggregate" "$single")
printf '%-24s %10s MB/s write, one volume %s MB/s: %sx (target >= 3: %s)\n' "four AES volumes" \
    "$aggregate" "$single" "$scale" "$(verdict "$scale" 3)"
printf '%-24s %10s MB/s write, one file %s MB/s: %sx (what the medium allows)\n' "four plain loop files" \
    "$plain_aggregate" "$plain_single" "$(ratio "$plain_aggregate" "$plain_single")"
printf '%-24s %10s KiB     (target < 32768: %s)\n' "daemon RSS, 16 empty" "$rss_kib" \
    "$(awk -v r="$rss_kib" 'BEGIN { print (r < 32768) ? "ok" : "ABOVE TARGET" }')"
