#!/usr/bin/env bash
# What a volume's cipher pool gains by itself: 1 MiB reads and writes of one encrypted volume
# through the driver in-process (RAM store: no FUSE, no disk), with CipherThreads 1 (the worker
# alone), 2, 4 and 8, interleaved; prints the median of each and its ratio to one thread.
# Usage: bench/cipher_pool_ratio.sh [build dir]   (default build/default, built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench=$build/bench/bench_cipher_pool
if [[ ! -x $bench ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j3 --target bench_cipher_pool >/dev/null
fi
reps=${VX_BENCH_REPETITIONS:-5}
csv=$("$bench" --benchmark_format=csv --benchmark_min_time=0.3 --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>/dev/null)
echo "1 MiB transfers of one volume in-process, median of $reps interleaved repetitions ($(nproc) processors)"
awk -F, '
    /_median"?,/ {
        name = $1; gsub(/"/, "", name)
        split(name, part, "/")
        cipher = part[2]; sub("cipher:", "", cipher); cipher = (cipher == 1) ? "AES-256" : "Twofish-256"
        threads = part[3]; sub("threads:", "", threads)
        op = part[4]; sub("write:", "", op); op = (op == 1) ? "write" : "read"
        key = cipher " " op
        rate[key, threads] = $6 / 1e6  # bytes_per_second column
        keys[key] = 1
    }
    END {
        printf "%-22s %12s %12s %12s %12s   %s\n", "", "1 thread", "2", "4", "8", "8 / 1"
        for (k in keys) {
            printf "%-22s %9.0f MB/s %7.0f MB/s %7.0f MB/s %7.0f MB/s   %.2f\n", k, rate[k, 1], rate[k, 2], rate[k, 4], rate[k, 8], rate[k, 8] / rate[k, 1]
        }
    }' <<<"$csv" | sort
