#!/usr/bin/env bash
# Ratios of the security tools against the work they cannot avoid, measured side by side:
#   file encryption throughput / zlib compress alone on the same data     (goal >= 0.8)
#   file decryption throughput / zlib uncompress alone on the same data   (goal >= 0.8)
#   wipe of a 256 MiB file / (35 x dd writing and flushing it once)       (goal <= 1.15)
# Usage: bench/tools_ratio.sh [build dir]   (VX_BENCH_DIR: where the files go, default
# /var/tmp; it should be a disk, not a RAM file system, for the wipe ratio to mean anything)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
tool=$build/bench/vx_tools_bench
[[ -x $tool ]] || { echo "build $tool first (cmake --build --preset default)" >&2; exit 1; }
work=$(mktemp -d "${VX_BENCH_DIR:-/var/tmp}/vx-tools-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 64 MiB of ordinary files: half program text (compresses well), half shared libraries
# (compresses some), in 1 MiB pieces.
data=$work/data
{
    find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat | head -c $((32 << 20))
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -print0 | sort -z | xargs -0 cat |
        head -c $((32 << 20))
} 2>/dev/null >"$data" || true
size=$(stat -c %s "$data")
echo "file tool on $((size >> 20)) MiB of headers and libraries (best of 3 each)"
declare -A t
while read -r name seconds; do t[$name]=$seconds; done < <("$tool" file "$data")
awk -v c="${t[compress]}" -v e="${t[encrypt]}" -v u="${t[uncompress]}" -v d="${t[decrypt]}" -v s="$size" 'BEGIN {
    mb = s / 1048576
    printf "  zlib compress alone   %7.3f s  %8.1f MiB/s\n", c, mb / c
    printf "  file encryption       %7.3f s  %8.1f MiB/s   ratio %.2f (goal >= 0.80)\n", e, mb / e, c / e
    printf "  zlib uncompress alone %7.3f s  %8.1f MiB/s\n", u, mb / u
    printf "  file decryption       %7.3f s  %8.1f MiB/s   ratio %.2f (goal >= 0.80)\n", d, mb / d, u / d
}'

victim=$work/victim
dd if=/dev/urandom of="$victim" bs=1M count=256 conv=fsync status=none
best_dd=
for _ in 1 2; do
    start=$(date +%s.%N)
    dd if=/dev/zero of="$victim" bs=1M count=256 conv=notrunc,fsync status=none
    end=$(date +%s.%N)
    run=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [[ -z $best_dd ]] || awk -v r="$run" -v b="$best_dd" 'BEGIN { exit !(r < b) }'; then best_dd=$run; fi
done
wipe=$("$tool" wipe "$victim" | awk '$1 == "wipe" { print $2 }')
awk -v d="$best_dd" -v w="$wipe" 'BEGIN {
    printf "wipe of a 256 MiB file (35 passes, flushed after each)\n"
    printf "  dd write + fsync once %7.3f s  (x35 = %.3f s)\n", d, 35 * d
    printf "  wipe engine           %7.3f s   ratio %.2f of 35 x dd (goal <= 1.15)\n", w, w / (35 * d)
}'
