#!/usr/bin/env bash
# Builds the Debian package (as root on Debian 12) and checks it with lintian.
# Usage: scripts/package.sh [build-dir]   (default build/; the package lands
#        in build-dir/packages/kavrinups_VERSION_ARCH.deb)
# lintian's errors fail the script; its warnings are printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

"$top/scripts/setup.sh" "$build" package_deb
source "$top/scripts/install-missing.sh"
install_missing lintian

debs=("$build"/packages/kavrinups_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: no package in $build/packages" >&2; exit 1; }
lintian --fail-on error "${debs[0]}"
echo "package: ${debs[0]}"
