#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks what it holds: every
# program in its place and stripped, the desktop program when the tree has one, manual pages
# and documentation, Depends computed from the programs plus the tools the daemons run, and
# maintainer scripts that parse and have every placeholder filled.
# Arguments: build dir, helper service program name, driver image name.
set -euo pipefail
build=$1
service=$2
image=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package-lib.sh
. "$here/package-lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$(build_package "$build" "$work")
fail() { echo "package: $*"; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
expected=(
    ./usr/bin/vaultex-cli ./usr/bin/vaultex-selftest
    "./usr/lib/vaultex/$service" ./usr/lib/vaultex/SetupBridge
    ./usr/share/man/man1/vaultex-cli.1.gz ./usr/share/man/man1/vaultex-selftest.1.gz
    ./usr/share/man/man8/VaultexSrv.8.gz ./usr/share/man/man8/SetupBridge.8.gz
    ./usr/share/doc/vaultex/copyright ./usr/share/doc/vaultex/changelog.gz ./usr/share/doc/vaultex/README.Debian
)
if [[ -x $build/driver/daemon/VaultexKrnl ]]; then
    expected+=("./usr/lib/vaultex/drv/$image" ./usr/share/man/man8/VaultexKrnl.8.gz)
fi
if [[ -x $build/gui/program/vaultex ]]; then
    expected+=(./usr/bin/vaultex ./usr/share/applications/vaultex.desktop ./usr/share/mime/packages/vaultex.xml)
fi
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$contents" || fail "no $path"
done
grep -q '^\./usr/include\|/CMakeFiles/\|_tests$' <<<"$contents" && fail "holds build or test files"

dpkg-deb -x "$deb" "$work/files"
for program in "$work"/files/usr/bin/* "$work"/files/usr/lib/vaultex/* "$work"/files/usr/lib/vaultex/drv/*; do
    [[ -f $program && ! -L $program ]] || continue
    readelf -S "$program" | grep -q '\.debug_info\|\.symtab' && fail "$(basename "$program") is not stripped"
done
if [[ -x $build/gui/program/vaultex ]]; then
    # The entry is valid and the type it declares is what the shared-mime-info database
    # makes of a .vxc file (a database built from the package's files alone).
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$work/files/usr/share/applications/vaultex.desktop" || fail "the menu entry is not valid"
    fi
    grep -q '^MimeType=application/x-vaultex-container;$' "$work/files/usr/share/applications/vaultex.desktop" ||
        fail "the menu entry does not declare the container type"
    if command -v update-mime-database >/dev/null && command -v xdg-mime >/dev/null; then
        update-mime-database "$work/files/usr/share/mime"
        touch "$work/x.vxc"
        type=$(XDG_DATA_HOME=$work/none XDG_DATA_DIRS=$work/files/usr/share:/usr/share xdg-mime query filetype "$work/x.vxc")
        [[ $type == application/x-vaultex-container ]] || fail "x.vxc is $type, not a Vaultex container"
    fi
fi
zcat "$work/files/usr/share/man/man1/vaultex-cli.1.gz" | grep -q '^\.SS mount$' ||
    fail "the vaultex-cli page lacks the commands' help"

control=$(dpkg-deb -f "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libcrypto++8 libgcrypt20 libssl3 zlib1g libfuse3-3 fuse3 mount e2fsprogs adduser; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
        fail "Depends lacks $package: $depends"
done
if [[ -x $build/gui/program/vaultex ]]; then
    grep -q "libqt6widgets6" <<<"$depends" || fail "Depends lacks Qt's widgets library: $depends"
    grep -q "libqt6svg6" <<<"$depends" || fail "Depends lacks Qt's SVG plugin: $depends"
fi
grep -q "util-linux" <<<"$depends" && fail "Depends names the essential util-linux"
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in ntfs-3g dosfstools fusefat samba-common-bin; do
    grep -q "$package" <<<"$recommends" || fail "Recommends lacks $package"
done
[[ $(dpkg-deb -f "$deb" Description | wc -l) -gt 3 ]] || fail "no extended description"
grep -q "^Package: vaultex$" <<<"$control" || fail "control file names another package"

dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
    [[ -x $work/control/$script ]] || fail "$script is missing or not executable"
    sh -n "$work/control/$script" || fail "$script does not parse"
    grep -q '@[A-Z_]*@' "$work/control/$script" && fail "$script has an unfilled placeholder"
done
grep -q "SetupBridge\" on_install" "$work/control/postinst" || fail "postinst does not run on_install"
grep -q "addgroup --system vaultex" "$work/control/postinst" || fail "postinst does not create the group"
grep -q "adduser USER vaultex" "$work/control/postinst" || fail "postinst does not tell how to add users"
grep -q "SetupBridge\" on_uninstall" "$work/control/prerm" || fail "prerm does not run on_uninstall"
echo "package: ok ($(basename "$deb"))"
