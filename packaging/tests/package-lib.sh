# Shared by the package tests: build the package of a finished build tree into a folder.
# build_package BUILD_DIR OUT_DIR -> prints the path of the .deb
build_package() {
    cpack -G DEB --config "$1/CPackConfig.cmake" -B "$2" >"$2/cpack.log" 2>&1 ||
        { cat "$2/cpack.log" >&2; return 1; }
    ls "$2"/*.deb
}
