#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root) and builds everything.
# Usage: scripts/setup.sh [build-dir [target...]]   (no target: everything)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
targets=("$@")

packages=(build-essential cmake pkg-config
          qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          fonts-liberation2 locales xauth xvfb
          dbus-daemon trayer xdotool x11-utils
          nut-client
          dpkg-dev systemd
          man-db lintian appstream desktop-file-utils)
source "$top/scripts/install-missing.sh"
install_missing "${packages[@]}"

# A comma-decimal locale for the number format tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen 2>/dev/null || true
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null 2>&1 || true
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
else
    cmake --build "$build" -j"$(nproc)"
fi
