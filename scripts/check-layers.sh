#!/usr/bin/env bash
# Keeps the layering true (see docs/ARCHITECTURE.md):
#   - every layer named in VX_LAYERS (the top CMakeLists.txt) exists, and a layer's code
#     includes only its own layer and the ones listed before it (a layer's tests/ may also
#     use later layers to drive it, as tests sit on top of the link order);
#   - only platform/ includes operating-system interfaces (<sys/...>, <linux/...>,
#     <semaphore.h>, sockets, X11, udev); tests may use them to set up their fixtures;
#   - only common/crypto includes a crypto library's headers (OpenSSL, Crypto++, libgcrypt);
#   - only the driver's FUSE edge (driver/, platform/) includes libfuse;
#   - only the widgets folders (platform/desktop, support/widgets, gui/,
#     libs/ToralUtilities, libs/UpdateAgent), tests and benchmarks include Qt Widgets headers.
# Prints every offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

system_headers='^\s*#\s*include\s*<(sys/|linux/|semaphore\.h|netinet/|arpa/|X11/|libudev\.h)'
crypto_headers='^\s*#\s*include\s*[<"](openssl/|cryptopp/|crypto\+\+/|gcrypt\.h)'
fuse_headers='^\s*#\s*include\s*[<"](fuse[^/]*\.h|fuse3/)'
# Qt Widgets: the module's own folder, or any of its class headers by name (taken from the
# installed headers when there are some, else the common ones).
widgets_classes='QWidget|QDialog|QMainWindow|QApplication|QMessageBox|QLabel|QPushButton|QAbstractButton|QLineEdit|QComboBox|QCheckBox|QRadioButton|QGroupBox|QMenu|QMenuBar|QAction|QToolBar|QStatusBar|QTabWidget|QTabBar|QTreeView|QTreeWidget|QListView|QListWidget|QTableView|QTableWidget|QHeaderView|QSplitter|QProgressBar|QFileDialog|QSystemTrayIcon|QBoxLayout|QVBoxLayout|QHBoxLayout|QGridLayout|QFormLayout|QLayout|QStackedWidget|QScrollArea|QFrame|QSpinBox|QTextEdit|QPlainTextEdit|QSplashScreen|QStyle|QToolButton|QDialogButtonBox|QInputDialog|QWizard'
qt_widgets_dir=/usr/include/x86_64-linux-gnu/qt6/QtWidgets
if [[ -d $qt_widgets_dir ]]; then
    # QAction and QActionGroup moved to QtGui in Qt 6, but their headers are still found here.
    found=$(find "$qt_widgets_dir" -maxdepth 1 -type f -name 'Q[A-Z]*' ! -name '*.h' -printf '%f\n' |
        grep -vE '^(QtWidgets|QtWidgetsDepends|QtWidgetsVersion)$' | sort | paste -sd'|' || true)
    [[ -n $found ]] && widgets_classes=$found
fi
widgets_headers="^\\s*#\\s*include\\s*<(QtWidgets/|(${widgets_classes})>)"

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
    case $file in
    platform/desktop/* | support/widgets/* | gui/* | libs/ToralUtilities/* | \
        libs/UpdateAgent/* | */tests/* | tests/* | bench/*) ;;
    *) report "$file" "$widgets_headers" "Qt Widgets header outside the widgets folders" ;;
    esac
done < <(
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c'
    else
        find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
            -o -name '*.c' \) -printf '%P\n'
    fi | grep -v '^build/'
)

# The order of the layers.
mapfile -t layers < <(awk '/^set\(VX_LAYERS/ { on = 1; next }
    on { closing = index($0, ")"); gsub(/[ \t)]/, ""); if ($0 != "") print; if (closing) exit }' CMakeLists.txt)
if ((${#layers[@]} == 0)); then
    echo "layering: no VX_LAYERS list found in CMakeLists.txt"
    status=1
fi
for layer in "${layers[@]}"; do
    if [[ ! -d $layer ]]; then
        echo "layering: VX_LAYERS names $layer, which does not exist"
        status=1
    fi
done
order_hits=$(
    while IFS= read -r file; do
        [[ -f $file ]] || continue
        case $file in */tests/* | tests/*) continue ;; esac
        grep -HnoE '^\s*#\s*include\s*"[^"]+"' "$file" || true
    done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' 2>/dev/null) |
        awk -v list="$(printf '%s\n' "${layers[@]}")" '
        function layer_of(path,   i, best) {
            best = 0
            for (i = 1; i <= n; i++)
                if (index(path, names[i] "/") == 1 && (best == 0 || length(names[i]) > length(names[best])))
                    best = i
            return best
        }
        BEGIN { n = split(list, names, "\n") }
        {
            split($0, parts, ":")
            file = parts[1]; line = parts[2]
            included = $0; sub(/^[^"]*"/, "", included); sub(/".*$/, "", included)
            own = layer_of(file); used = layer_of(included)
            if (own && used && used > own)
                printf "layering: %s:%s: includes %s (layer %s comes after %s)\n", file, line, included, names[used], names[own]
        }'
)
if [[ -n $order_hits ]]; then
    echo "$order_hits"
    status=1
fi

((status == 0)) && echo "layering: ok"
exit $status
