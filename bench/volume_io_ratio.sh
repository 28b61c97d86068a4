#!/usr/bin/env bash
# Volume throughput, side by side in one run, printed as ratios against their targets.
#
# Block level (ext4 on a loop device with direct I/O on each stack; 1 GiB sequential,
# O_DIRECT, bs=1M): (a) an AES-256 volume, (t) a Twofish-256 volume, (b) a volume without
# cipher, (c) a plain file on a loop device; beside them (g) gocryptfs on the same directory
# (a file on it, the same dd). Then four AES volumes in parallel against four plain loop
# files in parallel; fio 4 KiB random reads at queue depth 32 on (a) and (c); the daemon's
# memory with sixteen empty slots and its CPU time while its volumes are mounted and idle.
#
# As a user works (VX_BENCH_USER=1, the default): disks made and mounted with vaultex-cli
# (AES, and one without cipher; ext4) against the reference stack (ext4 in a plain file of
# the same size on a loop device, attached and made as the service attaches and makes one:
# what the design can reach at most), the peers gocryptfs, securefs and CryFS, and a plain
# directory, all on the same medium: buffered dd of 1 GiB with conv=fsync, then read after
# the caches are dropped; cp -a of a tree of small files (/usr/include, 25k files) then tar
# of it, read through a pipe (tar skips reading files when it writes to /dev/null itself);
# fio 4 KiB random reads and writes at queue depth 32 (libaio, direct; buffered where a
# stack refuses direct I/O) and the mean latency of a 4 KiB random read at depth 1 (fio's
# whole latency, over one pass after the caches are dropped: see random_io). The stacks
# take turns, in an order that rotates each round. Loop devices get requests of at most
# 1 MiB, as the service attaches them (attach_loop).
#
# Needs root, /dev/fuse, loop devices, gocryptfs, securefs, cryfs, fio.
#
#   bench/volume_io_ratio.sh [BUILD_DIR]     (default build/default)
# VX_BENCH_DIR: where the container files live (default /var/tmp, on the machine's disk, as
# users' containers are; /dev/shm shows the volume stack's own cost without a disk);
# VX_BENCH_MIB: the size written and read (1024); VX_BENCH_ROUNDS: how many times each
# stack is measured, taking turns (3; the median is printed); VX_BENCH_CIPHER_THREADS: the
# driver's CipherThreads (default: its own, one per processor up to eight); VX_BENCH_USER=0
# leaves out the user-level part; VX_BENCH_FIO_SECONDS: each fio run's length (10);
# VX_BENCH_CPUS: a processor list the whole run is pinned to (taskset), on a shared machine.
# Every container file and the plain file are allocated in full before they are used, as a
# created container is, so that no stack pays for first allocations the others do not. The
# page cache is dropped before each read, so that each stack reads what it stored.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/volume-common.sh
build=${1:-build/default}
daemon=$build/driver/daemon/VaultexKrnl
ctl=$build/bench/vx_volume_ctl
[[ -x $daemon && -x $ctl ]] || { echo "build $daemon and $ctl first" >&2; exit 1; }
if [[ -n ${VX_BENCH_CPUS:-} && -z ${VX_BENCH_PINNED:-} ]]; then
    VX_BENCH_PINNED=1 exec taskset -c "$VX_BENCH_CPUS" "$0" "$@"
fi
for tool in gocryptfs securefs cryfs fio; do
    command -v $tool >/dev/null || { echo "$tool is missing: scripts/setup-deps.sh installs it" >&2; exit 1; }
done
mib=${VX_BENCH_MIB:-1024}
rounds=${VX_BENCH_ROUNDS:-3}
user_level=${VX_BENCH_USER:-1}
fio_seconds=${VX_BENCH_FIO_SECONDS:-10}
parallel_mib=$((mib / 2))
volume_bytes=$(((mib + mib / 4 + 64) * 1024 * 1024))

work=$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}/vx-bench-XXXXXX")
runtime=$work/run
loops=()
mounts=()
fuse_mounts=()
daemon_pid=
service_pid=
cleanup() {
    set +e
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
    for m in "${fuse_mounts[@]}"; do fusermount3 -u "$m" 2>/dev/null || umount -l "$m"; done
    if [[ -n $service_pid ]]; then
        awk '{print $2}' /proc/self/mounts | grep "^$work/media/" | sort -r | xargs -r -n1 umount -l
        kill "$service_pid"
        wait "$service_pid"
    fi
    for l in "${loops[@]}"; do losetup -d "$l"; done
    losetup -a | grep "$runtime/volumes/" | cut -d: -f1 | xargs -r -n1 losetup -d
    if [[ -n $daemon_pid ]]; then kill "$daemon_pid"; wait "$daemon_pid"; fi
    rm -f /dev/shm/"vxbench$$_"* /dev/shm/sem."vxbench$$_"*
    rm -rf "$work" "/dev/shm/vx-bench-tree-$$"
}
trap cleanup EXIT

printf '[Options]\n' >"$work/VaultexKrnl.conf"
if [[ -n ${VX_BENCH_CIPHER_THREADS:-} ]]; then
    printf 'CipherThreads = dword:%08x\n' "$VX_BENCH_CIPHER_THREADS" >>"$work/VaultexKrnl.conf"
fi
"$daemon" --runtime-dir "$runtime" --config "$work/VaultexKrnl.conf" 2>"$work/daemon.log" &
daemon_pid=$!
for _ in $(seq 200); do grep -q "VaultexKrnl: ready" "$work/daemon.log" && break; sleep 0.05; done
grep -q "VaultexKrnl: ready" "$work/daemon.log" || { cat "$work/daemon.log"; exit 1; }
socket=$runtime/VaultexControl0
rss_kib=$(awk '/VmRSS/ {print $2}' "/proc/$daemon_pid/status")

# attach_loop FILE -> a loop device on FILE, attached as the service attaches one: direct
# I/O, and requests of at most 1 MiB (platform::attachLoop)
attach_loop() {
    local loop
    loop=$(losetup --find --show --direct-io=on "$1")
    echo 1024 >"/sys/block/${loop#/dev/}/queue/max_sectors_kb"
    echo "$loop"
}

# attach FILE NAME -> mounts ext4 over a loop device on FILE at $work/NAME
attach() {
    local loop
    loop=$(attach_loop "$1")
    loops+=("$loop")
    mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$loop"
    mkdir -p "$work/$2"
    mount "$loop" "$work/$2"
    mounts+=("$work/$2")
}

allocate() { # allocate FILE -> a file of $volume_bytes with every block allocated
    fallocate -l "$volume_bytes" "$1" 2>/dev/null ||
        dd if=/dev/zero of="$1" bs=1M count=$((volume_bytes / 1048576)) status=none
}

volume() { # volume LETTER CIPHER -> volume file of a new container
    local file=$work/$1.vxc slot
    allocate "$file"
    slot=$("$ctl" "$socket" mount "$1" file "$file" "$volume_bytes" "$2")
    echo "$runtime/volumes/VaultexVolume$slot"
}

gocryptfs_mount() { # gocryptfs_mount NAME -> gocryptfs over $work/NAME.cipher at $work/NAME
    printf 'benchmark pass phrase\n' >"$work/gocryptfs.pass"
    mkdir -p "$work/$1.cipher" "$work/$1"
    gocryptfs -init -q -passfile "$work/gocryptfs.pass" "$work/$1.cipher" >/dev/null 2>&1
    gocryptfs -q -passfile "$work/gocryptfs.pass" "$work/$1.cipher" "$work/$1" >/dev/null 2>&1
    fuse_mounts+=("$work/$1")
}

measure() { # measure MOUNTPOINT -> "write read"
    local w r
    w=$(rate if=/dev/zero of="$1/data" bs=1M count="$mib" oflag=direct conv=fsync)
    drop_caches
    r=$(rate if="$1/data" of=/dev/null bs=1M iflag=direct)
    rm -f "$1/data"
    echo "$w $r"
}

attach "$(volume A aes)" aes
attach "$(volume T twofish)" twofish
attach "$(volume B none)" none
allocate "$work/plain.img"
attach "$work/plain.img" plain
gocryptfs_mount gocryptfs

verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t) ? "ok" : "BELOW TARGET" }'; }
goal() { # goal NAME VALUE OVER TARGET
    local r
    r=$(ratio "$2" "$3")
    printf '%-34s %8s   (target >= %s: %s)\n' "$1" "$r" "$4" "$(verdict "$r" "$4")"
}

# The stacks take turns, $rounds times, in an order that rotates (rotated); each figure is
# the median of its rounds, so that a passing disturbance of the machine (another VM, the
# host's cache) is not taken for a property of one stack.
stacks=(aes twofish none plain gocryptfs)
declare -A writes reads
for ((round = 1; round <= rounds; round++)); do
    for stack in $(rotated "$round" "${stacks[@]}"); do
        read -r w r < <(measure "$work/$stack")
        writes[$stack]+=" $w"
        reads[$stack]+=" $r"
    done
done
declare -A W R
for stack in "${stacks[@]}"; do
    W[$stack]=$(median <<<"${writes[$stack]}")
    R[$stack]=$(median <<<"${reads[$stack]}")
done

echo "Sequential ${mib} MiB, O_DIRECT, bs=1M, ext4 over loop (direct I/O); files in ${VX_BENCH_DIR:-/var/tmp}; median of $rounds rounds"
echo "cipher threads per volume: ${VX_BENCH_CIPHER_THREADS:-default ($(nproc) processors, at most 8)}"
printf '%-34s %10s %10s\n' "" "write MB/s" "read MB/s"
printf '%-34s %10s %10s\n' "(a) AES-256 volume" "${W[aes]}" "${R[aes]}"
printf '%-34s %10s %10s\n' "(t) Twofish-256 volume" "${W[twofish]}" "${R[twofish]}"
printf '%-34s %10s %10s\n' "(b) volume, no cipher" "${W[none]}" "${R[none]}"
printf '%-34s %10s %10s\n' "(c) plain file on loop" "${W[plain]}" "${R[plain]}"
printf '%-34s %10s %10s\n' "(g) gocryptfs, same directory" "${W[gocryptfs]}" "${R[gocryptfs]}"
goal "AES / no cipher, write" "${W[aes]}" "${W[none]}" 0.9
goal "AES / no cipher, read" "${R[aes]}" "${R[none]}" 0.9
goal "Twofish / AES, write" "${W[twofish]}" "${W[aes]}" 0.5
goal "Twofish / AES, read" "${R[twofish]}" "${R[aes]}" 0.5
goal "AES / gocryptfs, write" "${W[aes]}" "${W[gocryptfs]}" 1.5
goal "AES / gocryptfs, read" "${R[aes]}" "${R[gocryptfs]}" 1.5
goal "no cipher / plain loop, read" "${R[none]}" "${R[plain]}" 0.5
printf '%-34s %8s   (for reference)\n' "no cipher / plain loop, write" "$(ratio "${W[none]}" "${W[plain]}")"

# Four in parallel: AES volumes (reusing (a) as the first) against plain loop files on the
# same medium, which show what the medium itself allows.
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
aes_parallel=()
plain_parallel=()
for ((round = 1; round <= rounds; round++)); do
    aes_parallel+=("$(parallel aes aesC aesD aesE)")
    plain_parallel+=("$(parallel plain plain2 plain3 plain4)")
done
aes4=$(median <<<"${aes_parallel[*]}")
plain4=$(median <<<"${plain_parallel[*]}")
printf '%-34s %10s MB/s write; four plain loop files %s MB/s\n' "four AES volumes in parallel" "$aes4" "$plain4"
goal "four AES / four plain, write" "$aes4" "$plain4" 0.9

# 4 KiB random reads at queue depth 32 over a file that fills a quarter of the disk.
fio_iops() { # fio_iops MOUNTPOINT -> read IOPS
    fio --name=randread --filename="$1/fio.data" --size=$((mib / 2))M --rw=randread --bs=4k --iodepth=32 \
        --ioengine=libaio --direct=1 --runtime="$fio_seconds" --time_based --output-format=json 2>/dev/null |
        fio_figures | cut -d' ' -f1
}
aes_iops=()
plain_iops=()
for stack in aes plain; do
    dd if=/dev/zero of="$work/$stack/fio.data" bs=1M count=$((mib / 2)) oflag=direct status=none
done
for ((round = 1; round <= rounds; round++)); do
    for stack in $(rotated "$round" aes plain); do
        drop_caches
        if [[ $stack == aes ]]; then aes_iops+=("$(fio_iops "$work/aes")"); else plain_iops+=("$(fio_iops "$work/plain")"); fi
    done
done
rm -f "$work/aes/fio.data" "$work/plain/fio.data"
aes_i=$(median <<<"${aes_iops[*]}")
plain_i=$(median <<<"${plain_iops[*]}")
printf '%-34s %10s IOPS; plain loop file %s IOPS\n' "fio 4k random read QD32, AES" "$aes_i" "$plain_i"
goal "AES / plain loop, 4k random IOPS" "$aes_i" "$plain_i" 0.5

printf '%-34s %10s KiB     (target < 32768: %s)\n' "daemon RSS, 16 empty slots" "$rss_kib" \
    "$(awk -v r="$rss_kib" 'BEGIN { print (r < 32768) ? "ok" : "ABOVE TARGET" }')"
# CPU time of the daemon over 5 s while six volumes are mounted and nothing uses them; first
# the file systems on them are given time to write back and commit what the runs above left
# (ext4 commits its journal every 5 s), which is work of theirs, not an idle cost.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$daemon_pid/stat"; }
sync
sleep 12
idle_before=$(cpu_ticks)
sleep 5
idle_ticks=$(($(cpu_ticks) - idle_before))
printf '%-34s %10s ticks of %s in 5 s (target: 0)\n' "daemon CPU, 6 idle volumes" "$idle_ticks" "$(getconf CLK_TCK)"

((user_level)) || exit 0

# ---- As a user works: vaultex-cli, the service and the daemon, against a plain directory
# and gocryptfs on the same medium.
if [[ $(getconf LONG_BIT) == 64 ]]; then service_name=VaultexSrv64; else service_name=VaultexSrv; fi
service=$build/service/$service_name
cli=$build/cli/vaultex-cli
[[ -x $service && -x $cli ]] || { echo "build $service and $cli for the user-level part" >&2; exit 1; }
export VAULTEX_RUNTIME_DIR=$runtime VAULTEX_MOUNT_ROOT=$work/media VAULTEX_CHANNEL_PREFIX="vxbench$$_"
export VAULTEX_KRNL_CONFIG=$work/VaultexKrnl.conf VAULTEX_SERVICE_MANAGER=plain VAULTEX_CONFIG=$work/vaultex.conf
mkdir -p "$VAULTEX_MOUNT_ROOT"
"$service" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do "$cli" list >/dev/null 2>&1 && break; sleep 0.1; done
printf 'benchmark pass phrase\n' >"$work/cli.pass"
user_mib=$(user_disk_mib "$mib")
for disk in "U aes" "N none"; do
    read -r letter cipher <<<"$disk"
    "$cli" create "$work/user$letter.vxc" --size "$user_mib" --no-fill --cipher "$cipher" --letter "$letter" --mount \
        --password-file "$work/cli.pass" >"$work/create.log" 2>&1 || { cat "$work/create.log" "$work/service.log"; exit 1; }
done
mkdir -p "$work/plaindir"
gocryptfs_mount gocryptfs_user
mkdir -p "$work/securefs.cipher" "$work/securefs"
securefs create --pass "benchmark pass phrase" "$work/securefs.cipher" >/dev/null 2>&1
securefs mount -b --pass "benchmark pass phrase" --log "$work/securefs.log" "$work/securefs.cipher" "$work/securefs" \
    >/dev/null 2>&1
fuse_mounts+=("$work/securefs")
mkdir -p "$work/cryfs.cipher" "$work/cryfs"
printf 'benchmark pass phrase\n' | CRYFS_FRONTEND=noninteractive CRYFS_NO_UPDATE_CHECK=true \
    cryfs --cipher aes-256-gcm "$work/cryfs.cipher" "$work/cryfs" >"$work/cryfs.log" 2>&1
fuse_mounts+=("$work/cryfs")
# The reference: a plain file of the containers' size on a loop device attached as the
# service attaches one and made as the service makes ext4: what the loop device and a file
# system in a file cost by themselves, with no FUSE and no cipher.
fallocate -l $((user_mib * 1024 * 1024)) "$work/userloop.img"
userloop=$(attach_loop "$work/userloop.img")
loops+=("$userloop")
mkfs.ext4 -q -F "$userloop"
mkdir -p "$work/userloop"
mount "$userloop" "$work/userloop"
mounts+=("$work/userloop")
user_dirs=(vaultex vaultexnone userloop plaindir gocryptfs securefs cryfs)
declare -A dir_of=([vaultex]=$work/media/U [vaultexnone]=$work/media/N [userloop]=$work/userloop
    [plaindir]=$work/plaindir [gocryptfs]=$work/gocryptfs_user [securefs]=$work/securefs [cryfs]=$work/cryfs)
declare -A name_of=([vaultex]="vaultex-cli disk, AES" [vaultexnone]="vaultex-cli disk, no cipher"
    [userloop]="reference: ext4 in a file on loop" [plaindir]="plain directory" [gocryptfs]=gocryptfs
    [securefs]=securefs [cryfs]=CryFS)
tree=/dev/shm/vx-bench-tree-$$
cp -a /usr/include "$tree"
files=$(find "$tree" -type f | wc -l)

copy_tree() { cp -a "$tree" "$1/tree" && sync; }
tar_tree() { tar -cf - -C "$1" tree | cat >/dev/null; }
declare -A buffered_fio
# random DIR rw depth STACK -> fio_iops, fio_latency (mean, µs) of 4 KiB random I/O on a
# 256 MiB file; direct I/O, or buffered where the stack refuses it (noted).
# The latency is fio's whole one (submission and completion): where a file system serves a
# direct read inside io_submit (FUSE without asynchronous direct I/O, any buffered read),
# the completion part alone is a few µs and the read's time is in the submission.
# At depth 1 the file is read once, each block at most once (no time_based: fio's random
# map never repeats a block in a pass), after the caches were dropped, so that no read is
# served from a cache that an earlier read of the same block filled; the run ends at the
# pass's end or after $fio_seconds.
random_io() {
    local out direct timing=--time_based
    fio_iops=0
    fio_latency=0
    (($3 > 1)) || timing=
    for direct in 1 0; do
        if out=$(fio --name=random --filename="$1/fio.data" --size=256M --rw="$2" --bs=4k --iodepth="$3" \
            --ioengine=libaio --direct=$direct --runtime="$fio_seconds" $timing --output-format=json 2>/dev/null); then
            ((direct)) || buffered_fio[$4]=1
            read -r fio_iops fio_latency < <(fio_figures <<<"$out")
            return
        fi
    done
}
declare -A uw ur uc ut urr urw ul
for ((round = 1; round <= rounds; round++)); do
    for d in $(rotated "$round" "${user_dirs[@]}"); do
        dir=${dir_of[$d]}
        uw[$d]+=" $(rate if=/dev/zero of="$dir/big" bs=1M count="$mib" conv=fsync)"
        drop_caches
        ur[$d]+=" $(rate if="$dir/big" of=/dev/null bs=1M)"
        rm -f "$dir/big"
        sync
        uc[$d]+=" $(seconds copy_tree "$dir")"
        drop_caches
        ut[$d]+=" $(seconds tar_tree "$dir")"
        rm -rf "$dir/tree"
        dd if=/dev/zero of="$dir/fio.data" bs=1M count=256 conv=fsync status=none
        drop_caches
        random_io "$dir" randread 32 "$d"
        urr[$d]+=" $fio_iops"
        random_io "$dir" randwrite 32 "$d"
        urw[$d]+=" $fio_iops"
        drop_caches
        random_io "$dir" randread 1 "$d"
        ul[$d]+=" $fio_latency"
        rm -f "$dir/fio.data"
        sync
    done
done
declare -A UW UR UC UT URR URW UL
for d in "${user_dirs[@]}"; do
    UW[$d]=$(median <<<"${uw[$d]}")
    UR[$d]=$(median <<<"${ur[$d]}")
    UC[$d]=$(median <<<"${uc[$d]}")
    UT[$d]=$(median <<<"${ut[$d]}")
    URR[$d]=$(median <<<"${urr[$d]}")
    URW[$d]=$(median <<<"${urw[$d]}")
    UL[$d]=$(median <<<"${ul[$d]}")
done
echo
echo "As a user works: buffered dd ${mib} MiB (conv=fsync), read after dropping caches; cp -a of $files files, then tar;"
echo "fio 4 KiB random, ${fio_seconds} s, 256 MiB file; median of $rounds rounds, order rotated; load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-36s %9s %9s %8s %8s %10s %10s %10s\n' "" "write MB/s" "read MB/s" "cp -a s" "tar s" "rr32 IOPS" "rw32 IOPS" "rr1 us"
for d in "${user_dirs[@]}"; do
    printf '%-36s %9s %9s %8s %8s %10s %10s %10s\n' "${name_of[$d]}${buffered_fio[$d]:+ (fio buffered)}" "${UW[$d]}" \
        "${UR[$d]}" "${UC[$d]}" "${UT[$d]}" "${URR[$d]}" "${URW[$d]}" "${UL[$d]}"
done
echo "Each round's buffered dd (MB/s, write / read), in the order of the rounds:"
for d in "${user_dirs[@]}"; do
    printf '%-36s %s  /  %s\n' "${name_of[$d]}" "${uw[$d]# }" "${ur[$d]# }"
done
# Times (seconds, latencies) become speeds so that every ratio reads "higher is better".
echo "Against the reference stack (ext4 in a file on loop):"
goal "random read QD32 / reference" "${URR[vaultex]}" "${URR[userloop]}" 0.5
goal "random write QD32 / reference" "${URW[vaultex]}" "${URW[userloop]}" 0.5
goal "read latency QD1, reference / AES" "${UL[userloop]}" "${UL[vaultex]}" 0.5
goal "tar / reference" "${UT[userloop]}" "${UT[vaultex]}" 0.8
goal "cp -a / reference" "${UC[userloop]}" "${UC[vaultex]}" 0.9
goal "dd write / reference" "${UW[vaultex]}" "${UW[userloop]}" 0.9
goal "dd read / reference" "${UR[vaultex]}" "${UR[userloop]}" 0.9
echo "AES against no cipher (vaultex-cli disks):"
goal "AES / none, dd write" "${UW[vaultex]}" "${UW[vaultexnone]}" 0.9
goal "AES / none, dd read" "${UR[vaultex]}" "${UR[vaultexnone]}" 0.9
goal "AES / none, random read QD32" "${URR[vaultex]}" "${URR[vaultexnone]}" 0.9
goal "AES / none, random write QD32" "${URW[vaultex]}" "${URW[vaultexnone]}" 0.9
for peer in gocryptfs securefs cryfs; do
    echo "Against ${name_of[$peer]}:"
    goal "dd write / ${name_of[$peer]}" "${UW[vaultex]}" "${UW[$peer]}" 2
    goal "dd read / ${name_of[$peer]}" "${UR[vaultex]}" "${UR[$peer]}" 2
    goal "cp -a / ${name_of[$peer]}" "${UC[$peer]}" "${UC[vaultex]}" 2
    goal "tar / ${name_of[$peer]}" "${UT[$peer]}" "${UT[vaultex]}" 2
    goal "random read QD32 / ${name_of[$peer]}" "${URR[vaultex]}" "${URR[$peer]}" 2
    goal "random write QD32 / ${name_of[$peer]}" "${URW[vaultex]}" "${URW[$peer]}" 2
    goal "read latency QD1, ${name_of[$peer]} / AES" "${UL[$peer]}" "${UL[vaultex]}" 2
done
reference() { printf '%-34s %8s   (for reference)\n' "$1" "$(ratio "$2" "$3")"; }
reference "reference / plain dir, dd write" "${UW[userloop]}" "${UW[plaindir]}"
reference "reference / plain dir, dd read" "${UR[userloop]}" "${UR[plaindir]}"
reference "reference / plain dir, tar" "${UT[plaindir]}" "${UT[userloop]}"
