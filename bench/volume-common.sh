# shellcheck shell=bash
# Sourced by the volume benchmarks (volume_io_ratio.sh, volume_path_costs.sh, volume_ab.sh):
# the measuring helpers they share, so that each figure is taken the same way in all three.

# rate "dd arguments" -> MB/s as dd measured it
rate() {
    dd "$@" 2>&1 | awk '/copied/ { for (i = 1; i <= NF; i++) if ($i ~ /^s,?$/) { s = $(i-1) }; printf "%.1f", $1 / s / 1e6 }'
}

drop_caches() {
    sync
    if [[ -w /proc/sys/vm/drop_caches ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

# seconds COMMAND... -> wall time in seconds
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# median < "figures separated by blanks" -> their median
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio A B -> A / B to two places (0 when B is 0)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

# rotated STEP ITEM... -> the items, starting at the STEP-th (a stack measured right after
# another reads and writes with the disk and caches that one left: each takes every place)
rotated() {
    local step=$1 n
    shift
    n=$#
    local items=("$@")
    for ((i = 0; i < n; i++)); do printf '%s\n' "${items[(i + step) % n]}"; done
}

# fio_figures < fio's JSON -> "IOPS mean-latency-µs" of its first job, reads or writes,
# whichever it did; the latency is fio's whole one (submission and completion)
fio_figures() {
    python3 -c 'import json, sys
j = json.load(sys.stdin)["jobs"][0]
k = "read" if j["read"]["iops"] > 0 else "write"
print(round(j[k]["iops"]), round(j[k]["lat_ns"]["mean"] / 1000, 1))'
}

# user_disk_mib MIB -> the size (MiB) of a disk for the user-level sequence with a dd of MIB:
# three times that, and room for two copies of /usr/include (the tree and ext4's blocks for
# its small files) and the 256 MiB fio file
user_disk_mib() {
    local tree
    tree=$(du -sm /usr/include | cut -f1)
    echo $(($1 * 3 > tree * 2 + 256 ? $1 * 3 : tree * 2 + 256))
}
