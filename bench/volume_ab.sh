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
source bench/private-daemons.sh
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
declare -A driver_pid service_pid
# side SIDE: private_daemons_env for SIDE's daemons under $work/SIDE (the daemons' own
# variables, and pd_work and the pids that stop_private_daemons needs)
side() {
    mkdir -p "$work/$1"
    private_daemons_env "$work/$1" "vxab$$$1_"
    pd_krnl_pid=${driver_pid[$1]:-}
    pd_srv_pid=${service_pid[$1]:-}
}
cleanup() {
    set +e
    for s in A B; do
        side "$s"
        stop_private_daemons
    done
    umount "$work/R" 2>/dev/null
    [[ -n $reference_loop ]] && losetup -d "$reference_loop"
    rm -rf "$work"
}
trap cleanup EXIT

start_side() { # start_side SIDE BUILD ENV... -> a mounted disk at $work/SIDE/media/U
    local s=$1 build=$2
    shift 2
    side "$s"
    start_private_daemons "$build" "$service_name" "$@"
    driver_pid[$s]=$pd_krnl_pid
    service_pid[$s]=$pd_srv_pid
    for _ in $(seq 100); do "$build/cli/vaultex-cli" list >/dev/null 2>&1 && break; sleep 0.1; done
    printf 'benchmark pass phrase\n' >"$pd_work/pass"
    "$build/cli/vaultex-cli" create "$pd_work/disk.vxc" --size "$disk_mib" --no-fill --cipher "$cipher" \
        --letter U --mount --password-file "$pd_work/pass" >"$pd_work/create.log" 2>&1 ||
        { cat "$pd_work/create.log" "$pd_work/driver.log" "$pd_work/service.log" >&2; exit 1; }
    [[ -d $pd_work/media/U ]] || { echo "side $s: no disk at $pd_work/media/U" >&2; exit 1; }
}
start_side A "$build_a"
start_side B "$build_b" "${env_b[@]}"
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
