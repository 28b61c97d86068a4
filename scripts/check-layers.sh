#!/usr/bin/env bash
# Keeps the layering true (see docs/ARCHITECTURE.md):
#   - only platform/ includes operating-system interfaces (<sys/...>, <linux/...>,
#     <semaphore.h>, sockets, X11, udev); tests may use them to set up their fixtures;
#   - only common/crypto includes a crypto library's headers (OpenSSL, Crypto++);
#   - only the driver's FUSE edge (driver/, platform/) includes libfuse.
# Prints every offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

system_headers='^\s*#\s*include\s*<(sys/|linux/|semaphore\.h|netinet/|arpa/|X11/|libudev\.h)'
crypto_headers='^\s*#\s*include\s*[<"](openssl/|cryptopp/|crypto\+\+/)'
fuse_headers='^\s*#\s*include\s*[<"](fuse[^/]*\.h|fuse3/)'

status=0
report() { # file, pattern, reason
    local hits
    hits=$(grep -nE "$2" "$1" || true)
    if [[ -n $hits ]]; then
        while IFS= read -r line; do echo "layering: $1:$line ($3)"; done <<<"$hits"
        status=1
    fi
}

while IFS= read -r file; do
    [[ -f $file ]] || continue
    case $file in
    platform/* | */tests/* | tests/*) ;;
    *) report "$file" "$system_headers" "system header outside platform/" ;;
    esac
    case $file in
    common/crypto/*) ;;
    *) report "$file" "$crypto_headers" "crypto library header outside common/crypto" ;;
    esac
    case $file in
    driver/* | platform/*) ;;
    *) report "$file" "$fuse_headers" "libfuse outside the driver's FUSE edge" ;;
    esac
done < <(
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c'
    else
        find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
            -o -name '*.c' \) -printf '%P\n'
    fi | grep -v '^build/'
)

((status == 0)) && echo "layering: ok"
exit $status
