#!/usr/bin/env bash
# The two front ends side by side, each against its own upssim at 1200 baud
# with a 1 s poll delay: CPU seconds per hour, RSS and PSS after the run.
# Usage: bench/frontends.sh [seconds]   (default 600; build first)
# The desktop program runs on the offscreen platform, so no display server's
# work is counted for it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
seconds=${1:-600}
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_sim() { # folder
    "$build/tools/upssim/upssim" >"$1/sim.out" 2>&1 </dev/null &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$1/sim.out" ] && break; sleep 0.1; done
    printf '[COMM]\r\nPort=%s\r\nPollDelay=1\r\n' "$(head -n 1 "$1/sim.out")" >"$1/KavrinUPS.ini"
}

mkdir "$work/desktop" "$work/headless"
start_sim "$work/desktop"
start_sim "$work/headless"
QT_QPA_PLATFORM=offscreen "$build/programs/kavrinups/kavrinups" --folder "$work/desktop" >/dev/null 2>&1 &
desktop=$!
pids+=($desktop)
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$build/programs/kavrinupsd/kavrinupsd" --folder "$work/headless" >/dev/null 2>&1 &
headless=$!
pids+=($headless)

ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }
kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/smaps_rollup"; }

sleep 3 # both past the deferred start
declare -A cpu0
for p in $desktop $headless; do cpu0[$p]=$(cpu_seconds $p); done
sleep "$seconds"

printf '%-10s %12s %9s %9s\n' program "cpu s/hour" "RSS KiB" "PSS KiB"
for entry in "kavrinups $desktop" "kavrinupsd $headless"; do
    set -- $entry
    printf '%-10s %12.2f %9s %9s\n' "$1" \
        "$(awk -v a="$(cpu_seconds "$2")" -v b="${cpu0[$2]}" -v s="$seconds" 'BEGIN { print (a - b) * 3600 / s }')" \
        "$(kib "$2" Rss)" "$(kib "$2" Pss)"
done
