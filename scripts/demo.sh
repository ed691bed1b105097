#!/usr/bin/env bash
# Sets everything up and runs the monitor against the UPS simulator.
# Usage: scripts/demo.sh [--headless] [scenario-file]
#        (e.g. tools/upssim/scenarios/mains-failure.txt)
# The INI file is written beside the binary and points at the simulator's
# pseudo-terminal. Without a display the desktop monitor runs offscreen;
# --headless runs kavrinupsd instead, its log on the terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
program=kavrinups
if [ "${1:-}" = "--headless" ]; then
    program=kavrinupsd
    shift
fi
"$top/scripts/setup.sh" "$build" "$program" upssim

bindir=$build/programs/$program
simout=$(mktemp)
scenario=()
[ $# -gt 0 ] && scenario=(--scenario "$(realpath "$1")")
"$build/tools/upssim/upssim" "${scenario[@]}" >"$simout" 2>&1 </dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -f "$simout"' EXIT
for _ in $(seq 50); do [ -s "$simout" ] && break; sleep 0.1; done
port=$(head -n 1 "$simout")
echo "demo: upssim is the UPS on /dev/$port"

ini=$bindir/KavrinUPS.ini
if [ -f "$ini" ] && grep -q '^Port=' "$ini"; then
    sed -i "s|^Port=.*|Port=$port\r|" "$ini"
elif [ -f "$ini" ]; then
    printf '[COMM]\r\nPort=%s\r\n' "$port" >> "$ini"
else
    # A first demo: the three windows side by side instead of on top of
    # each other at the default place.
    printf '[Window2]\r\nTop=10\r\nLeft=480\r\n[Window3]\r\nTop=500\r\nLeft=10\r\nWidth=460\r\nHeight=200\r\n[COMM]\r\nPort=%s\r\n' "$port" > "$ini"
fi

if [ "$program" = kavrinups ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display found, running with the offscreen platform"
    export QT_QPA_PLATFORM=offscreen
fi
echo "demo: Ctrl+C ends it; the event log and status file are written in $bindir"
"$bindir/$program"
