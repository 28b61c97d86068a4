#!/usr/bin/env bash
# Sets up, builds and runs every Vaultex test: the unit and integration tests of the
# default build, the unit tests under ASan+UBSan, the threaded tests under TSan, and a
# short run of every fuzzer. Needs root for the integration tests (FUSE, loop devices).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VX_JOBS:-$(nproc)}

bash scripts/setup-deps.sh

echo "== layering"
bash scripts/check-layers.sh

echo "== formatting (clang-format, .clang-format)"
git ls-files -z -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' | xargs -0 clang-format --dry-run -Werror

echo "== default build"
cmake --preset default -DVX_WERROR=ON >/dev/null
cmake --build --preset default -j"$jobs"

# The sanitizer and fuzz builds make only what they run: the tests not labelled integration,
# the tests labelled tsan (no desktop widgets), and the fuzzers.
echo "== ASan + UBSan build (the tests not labelled integration)"
cmake --preset asan-ubsan -DVX_WERROR=ON >/dev/null
cmake --build --preset asan-ubsan -j"$jobs" --target vx_unit_tests

echo "== TSan build (the tests labelled tsan)"
cmake --preset tsan -DVX_WERROR=ON -DVX_BUILD_GUI=OFF >/dev/null
cmake --build --preset tsan -j"$jobs" --target vx_tsan_tests

echo "== fuzz build (the fuzzers)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" --target vx_fuzzers

echo "== fuzzers (short runs)"
fuzz_seconds=${VX_FUZZ_SECONDS:-15}
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
    [[ -x $fuzzer ]] || continue
    corpus="tests/fuzz/corpus/$(basename "$fuzzer")"
    work=$(mktemp -d)
    [[ -d $corpus ]] && cp -r "$corpus"/. "$work"/
    echo "-- $(basename "$fuzzer")"
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" >"$work.log" 2>&1 ||
        { tail -n 60 "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
done

echo "== TSan tests"
ctest --preset tsan -j"$jobs" --no-tests=ignore

echo "== ASan + UBSan tests"
ctest --preset asan-ubsan -j"$jobs"

echo "== integration tests (default build, one at a time: they share loop devices and mounts)"
ctest --preset default -L integration -j1

echo "== all tests (default build)"
ctest --preset default -LE integration -j"$jobs"
