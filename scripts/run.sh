#!/usr/bin/env bash
# Sets up, builds and runs Vaultex.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
exec build/default/cli/vaultex-selftest "$@"
