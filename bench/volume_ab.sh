#!/usr/bin/env bash
# Two volume drivers side by side, as a user works, in one run: a change measured against the
# code before it on the same machine at the same time, where a figure of one benchmark run
# against one of another says little (this machine's disk swings by several times within
# minutes: docs/driver-daemon.md).
#
# Each side is a private VaultexKrnl with a service of its own and a disk made and mounted
# with vaultex-cli (ext4, no random fill, as bench/volume_io_ratio.sh makes its disks);
# beside them the reference stack (ext4 in a plain file on a loop device, attached as the
# service attaches one). In each round every stack runs the same sequence, in an order that
# rotates each round: buffered dd write (conv=fsync) and read after the caches are dropped,
# cp -a of /usr/include then tar of it, fio 4 KiB random writes and reads at depth 32, and
# the whole latency of a 4 KiB random read at depth 1 over one pass after the caches were
# dropped. Prints each round's figures, the medians, and B against A and each against the
# reference.
#
# Needs root, /dev/fuse, loop devices, fio.
#   bench/volume_ab.sh [BUILD_A [BUILD_B]]     (default build/default for both)
# VX_AB_ENV_B: NAME=VALUE words put in side B's driver environment (a switch that a test
# build reads), VX_AB_CIPHER (aes), VX_AB_MIB: the dd size (512), VX_AB_ROUNDS (4),
# VX_AB_FIO_SECONDS (5), VX_BENCH_DIR (/var/tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/volume-common.sh
build_a=$(realpath "${1:-build/default}")
build_b=$(realpath "${2:-$build_a}")
if [[ $(getconf LONG_BIT) == 64 ]]; then service_name=VaultexSrv64; else service_name=VaultexSrv; fi
for b in "$build_a" "$build_b"; do
    for program in driver/daemon/VaultexKrnl "service/$service_name" cli/vaultex-cli; do
        [[ -x $b/$program ]] || { echo "build $b/$program first" >&2; exit 1; }
    done
done
command -v fio >/dev/null || { echo "fio is missing: scripts/setup-deps.sh installs it" >&2; exit 1; }
cipher=${VX_AB_CIPHER:-aes}
mib=${VX_AB_MIB:-512}
rounds=${VX_AB_ROUNDS:-4}
fio_seconds=${VX_AB_FIO_SECONDS:-5}
disk_mib=$(user_disk_mib "$mib")
read -r -a env_b <<<"${VX_AB_ENV_B:-}"

work=$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}/vx-ab-XXXXXX")
reference_loop=
tree=$work/tree.src
side_env() { # side_env SIDE -> the variables that keep SIDE's daemons under $work/SIDE
    local w=$work/$1
    echo "VAULTEX_RUNTIME_DIR=$w/run VAULTEX_MOUNT_ROOT=$w/media VAULTEX_CHANNEL_PREFIX=vxab$$$1_" \
        "VAULTEX_KRNL_CONFIG=$w/VaultexKrnl.conf VAULTEX_SERVICE_MANAGER=plain VAULTEX_CONFIG=$w/vaultex.conf"
}
stop_side() { # stop_side SIDE (never fails)
    local w=$work/$1
    [[ -f $w/service.pid ]] && kill "$(cat "$w/service.pid")" 2>/dev/null
    sleep 0.5
    awk '{print $2}' /proc/self/mounts | grep "^$w/media/" | sort -r | xargs -r -n1 umount -l
    losetup -a | grep "$w/run/volumes/" | cut -d: -f1 | xargs -r -n1 losetup -d
    [[ -f $w/driver.pid ]] && kill "$(cat "$w/driver.pid")" 2>/dev/null
    sleep 0.5
    umount -l "$w/run/volumes" 2>/dev/null
    rm -f /dev/shm/"vxab$$$1_"* /dev/shm/sem."vxab$$$1_"*
    return 0
}
cleanup() {
    set +e
    stop_side A
    stop_side B
    umount "$work/R" 2>/dev/null
    [[ -n $reference_loop ]] && losetup -d "$reference_loop"
    rm -rf "$work"
}
trap cleanup EXIT

start_side() { # start_side SIDE BUILD ENV... -> a mounted disk at $work/SIDE/media/U
    local side=$1 build=$2 w=$work/$1
    shift 2
    mkdir -p "$w/media"
    # shellcheck disable=SC2046 # side_env's words are NAME=VALUE pairs without spaces
    export $(side_env "$side")
    printf '[Options]\n' >"$VAULTEX_KRNL_CONFIG"
    env "$@" "$build/driver/daemon/VaultexKrnl" --runtime-dir "$VAULTEX_RUNTIME_DIR" \
        --config "$VAULTEX_KRNL_CONFIG" >"$w/driver.log" 2>&1 &
    echo $! >"$w/driver.pid"
    for _ in $(seq 100); do grep -q "VaultexKrnl: ready" "$w/driver.log" && break; sleep 0.1; done
    "$build/service/$service_name" >"$w/service.log" 2>&1 &
    echo $! >"$w/service.pid"
    for _ in $(seq 100); do "$build/cli/vaultex-cli" list >/dev/null 2>&1 && break; sleep 0.1; done
    printf 'benchmark pass phrase\n' >"$w/pass"
    "$build/cli/vaultex-cli" create "$w/disk.vxc" --size "$disk_mib" --no-fill --cipher "$cipher" --letter U \
        --mount --password-file "$w/pass" >"$w/create.log" 2>&1 ||
        { cat "$w/create.log" "$w/driver.log" "$w/service.log" >&2; exit 1; }
    [[ -d $w/media/U ]] || { echo "side $side: no disk at $w/media/U" >&2; exit 1; }
}
(start_side A "$build_a")
(start_side B "$build_b" "${env_b[@]}")
fallocate -l $((disk_mib * 1024 * 1024)) "$work/reference.img"
reference_loop=$(losetup --find --show --direct-io=on "$work/reference.img")
echo 1024 >"/sys/block/${reference_loop#/dev/}/queue/max_sectors_kb"
mkfs.ext4 -q -F "$reference_loop"
mkdir -p "$work/R"
mount "$reference_loop" "$work/R"
declare -A dir_of=([A]=$work/A/media/U [B]=$work/B/media/U [R]=$work/R)
cp -a /usr/include "$tree"

copy_tree() { cp -a "$tree" "$1/tree" && sync; }
tar_tree() { tar -cf - -C "$1" tree | cat >/dev/null; }
random() { # random DIR rw depth -> "IOPS mean-latency-µs" (fio's whole latency)
    local timing=--time_based
    (($3 > 1)) || timing=
    fio --name=ab --filename="$1/fio.data" --size=256M --rw="$2" --bs=4k --iodepth="$3" --ioengine=libaio \
        --direct=1 --runtime="$fio_seconds" $timing --output-format=json 2>/dev/null | fio_figures
}
measures=(write read cp tar rw32 rr32 rr1)
declare -A fig
for ((round = 1; round <= rounds; round++)); do
    for s in $(rotated "$round" A B R); do
        d=${dir_of[$s]}
        sync
        fig[$s.write]+=" $(rate if=/dev/zero of="$d/big" bs=1M count="$mib" conv=fsync)"
        drop_caches
        fig[$s.read]+=" $(rate if="$d/big" of=/dev/null bs=1M)"
        rm -f "$d/big"
        sync
        fig[$s.cp]+=" $(seconds copy_tree "$d")"
        drop_caches
        fig[$s.tar]+=" $(seconds tar_tree "$d")"
        rm -rf "$d/tree"
        dd if=/dev/zero of="$d/fio.data" bs=1M count=256 conv=fsync status=none
        read -r iops _ < <(random "$d" randwrite 32)
        fig[$s.rw32]+=" $iops"
        read -r iops _ < <(random "$d" randread 32)
        fig[$s.rr32]+=" $iops"
        drop_caches
        read -r _ latency < <(random "$d" randread 1)
        fig[$s.rr1]+=" $latency"
        rm -f "$d/fio.data"
        sync
    done
done

declare -A med
for s in A B R; do
    for m in "${measures[@]}"; do med[$s.$m]=$(median <<<"${fig[$s.$m]}"); done
done
declare -A name_of=([A]="A: $build_a" [B]="B: $build_b${VX_AB_ENV_B:+ ($VX_AB_ENV_B)}" [R]="reference: ext4 in a file on loop")
echo "A against B as a user works, $cipher disks: buffered dd $mib MiB (conv=fsync), read after dropping caches;"
echo "cp -a and tar of /usr/include; fio 4 KiB random, ${fio_seconds} s, 256 MiB; $rounds rounds, order rotated"
echo "Each round (write MB/s | read MB/s | cp -a s | tar s | rw32 IOPS | rr32 IOPS | rr1 µs):"
for s in A B R; do
    echo "  ${name_of[$s]}"
    for m in "${measures[@]}"; do printf '    %-6s %s\n' "$m" "${fig[$s.$m]# }"; done
done
printf '%-8s %12s %12s %12s %10s %10s\n' "median" "A" "B" "reference" "B / A" "B / ref"
# Times and latencies are turned around so that every ratio reads "higher is better".
for m in "${measures[@]}"; do
    case $m in
    cp | tar | rr1) ba=$(ratio "${med[A.$m]}" "${med[B.$m]}") br=$(ratio "${med[R.$m]}" "${med[B.$m]}") ;;
    *) ba=$(ratio "${med[B.$m]}" "${med[A.$m]}") br=$(ratio "${med[B.$m]}" "${med[R.$m]}") ;;
    esac
    printf '%-8s %12s %12s %12s %10s %10s\n' "$m" "${med[A.$m]}" "${med[B.$m]}" "${med[R.$m]}" "$ba" "$br"
done
