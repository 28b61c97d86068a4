#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks what it holds: the
# programs below /usr/lib/vaultex and the maintainer scripts that run SetupBridge.
# Arguments: build dir, helper service program name, driver image name.
set -euo pipefail
build=$1
service=$2
image=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
fail() { echo "package: $*"; exit 1; }

contents=$(dpkg-deb -c "$deb")
grep -q "\./usr/lib/vaultex/$service\$" <<<"$contents" || fail "no /usr/lib/vaultex/$service"
grep -q "\./usr/lib/vaultex/SetupBridge\$" <<<"$contents" || fail "no /usr/lib/vaultex/SetupBridge"
if [[ -x $build/driver/daemon/VaultexKrnl ]]; then
    grep -q "\./usr/lib/vaultex/drv/$image\$" <<<"$contents" || fail "no driver image drv/$image"
fi

dpkg-deb -e "$deb" "$work/control"
grep -q "SetupBridge on_install" "$work/control/postinst" || fail "postinst does not run on_install"
grep -q "addgroup --system vaultex" "$work/control/postinst" || fail "postinst does not create the group"
grep -q "SetupBridge on_uninstall" "$work/control/prerm" || fail "prerm does not run on_uninstall"
[[ -x $work/control/postinst && -x $work/control/prerm ]] || fail "maintainer scripts are not executable"
sh -n "$work/control/postinst" && sh -n "$work/control/prerm" || fail "maintainer scripts do not parse"
grep -q "^Package: vaultex$" "$work/control/control" || fail "control file names another package"
echo "package: ok ($(basename "$deb"))"
