#!/bin/sh
# Installs what a fresh Debian machine lacks (when run as root; otherwise prints the
# apt-get line and stops), then configures and builds into build/: everything, or only the
# targets named as arguments.
set -e
cd "$(dirname "$0")/.."
PACKAGES="g++ cmake pkg-config libsdl2-dev libpng-dev libftdi1-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps clang"
# The Debian package and its checks: dpkg-shlibdeps (with file) for its dependencies,
# lintian, the desktop-entry and AppStream validators, and man for the man page.
PACKAGES="$PACKAGES dpkg-dev file lintian desktop-file-utils appstream man-db"
# The remote control's tests: a real client library and netcat.
PACKAGES="$PACKAGES python3-pyvisa python3-pyvisa-py netcat-openbsd"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
