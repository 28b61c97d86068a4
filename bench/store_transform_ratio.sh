#!/usr/bin/env bash
# Measures the store transform against its references in one run, single thread:
#   AES-256 store transform / `openssl speed -evp aes-256-ecb` (target >= 0.9)
#   Blowfish, Twofish, CAST-256 store transform / Crypto++'s bare ECB (target >= 0.9)
# Each figure is the best of its repetitions (openssl: the better of a run before and after),
# which is the least disturbed by other work on the machine.
# Usage: bench/store_transform_ratio.sh [build dir]   (default build/default, built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench=$build/bench/bench_store_transform
if [[ ! -x $bench ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j3 --target bench_store_transform >/dev/null
fi
cpu=${VX_BENCH_CPU:-$(($(nproc) - 1))}
pin=(taskset -c "$cpu")
command -v taskset >/dev/null || pin=()

openssl_speed() {
    "${pin[@]}" openssl speed -mr -evp aes-256-ecb -bytes 65536 -seconds 3 2>/dev/null |
        awk -F: '/^\+F:/ { print $4 }'
}

echo "openssl speed -evp aes-256-ecb -bytes 65536 -seconds 3 (before) ..."
before=$(openssl_speed)
echo "bench_store_transform (64 KiB buffers, 12 interleaved repetitions) ..."
csv=$("${pin[@]}" "$bench" --benchmark_format=csv --benchmark_min_time=0.2 --benchmark_repetitions=12 \
    --benchmark_enable_random_interleaving=true 2>/dev/null)
echo "openssl speed -evp aes-256-ecb -bytes 65536 -seconds 3 (after) ..."
after=$(openssl_speed)

echo "$csv" | awk -F, -v before="$before" -v after="$after" '
    # name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...  The best repetition
    # of each is the one least disturbed by other work on the machine; openssl likewise.
    $1 ~ /^"(Store|Library|Position)/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
        name = $1; gsub(/"/, "", name)
        if ($6 > rate[name]) rate[name] = $6
    }
    function gb(x) { return sprintf("%7.3f GB/s  %6.3f ns/byte", x / 1e9, 1e9 / x) }
    function verdict(r) { return r >= 0.9 ? "ok" : "BELOW TARGET" }
    END {
        openssl = before > after ? before : after
        printf "\n%-28s %s\n", "openssl speed aes-256-ecb", gb(openssl)
        n = split("AES256 Blowfish256 Blowfish448 Twofish256 CAST256", ciphers, " ")
        for (i = 1; i <= n; ++i) {
            c = ciphers[i]
            printf "%-28s %s\n", "store write   " c, gb(rate["StoreWrite/" c])
            printf "%-28s %s\n", "store read    " c, gb(rate["StoreRead/" c])
            printf "%-28s %s\n", "library enc   " c, gb(rate["LibraryEncrypt/" c])
            printf "%-28s %s\n", "library dec   " c, gb(rate["LibraryDecrypt/" c])
        }
        printf "%-28s %s\n", "position mask alone", gb(rate["PositionMask"])
        print "\nratios (target >= 0.9):"
        r = rate["StoreWrite/AES256"] / openssl; printf "  AES256 store write / openssl speed      %.3f  %s\n", r, verdict(r)
        r = rate["StoreRead/AES256"] / openssl;  printf "  AES256 store read  / openssl speed      %.3f  %s\n", r, verdict(r)
        for (i = 2; i <= n; ++i) {
            c = ciphers[i]
            r = rate["StoreWrite/" c] / rate["LibraryEncrypt/" c]
            printf "  %-11s store write / library ECB  %.3f  %s\n", c, r, verdict(r)
            r = rate["StoreRead/" c] / rate["LibraryDecrypt/" c]
            printf "  %-11s store read  / library ECB  %.3f  %s\n", c, r, verdict(r)
        }
    }'
