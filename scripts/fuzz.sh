#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for a while.
# Usage: scripts/fuzz.sh [seconds [target...]]   (default 60 s, every target)
#
# Each target starts from a scratch copy of its corpus in fuzz/corpus/<target>/,
# so new inputs do not land in the repo unasked; a crash, hang or sanitizer
# report leaves its input in build-fuzz/artifacts/<target>/. Exits non-zero
# when any target crashed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz
seconds=${1:-60}
shift || true
targets=("$@")
all_targets=(parse_int ini_file reply_framing ansi_text locale_time ups_values request_parser followed_variables)
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

source "$top/scripts/install-missing.sh"
install_missing build-essential cmake pkg-config qt6-base-dev qt6-serialport-dev libgl-dev clang
# libFuzzer and the sanitizer runtimes come with clang's own runtime package.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

# The project's libraries get coverage and sanitizers without libFuzzer's main;
# fuzz/CMakeLists.txt adds -fsanitize=fuzzer to the targets themselves.
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="$sanitize" -DKAVRIN_FUZZ=ON -DBUILD_TESTING=OFF -DKAVRIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Qt's own libraries are not instrumented: leaks they report are theirs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LC_ALL=C.UTF-8

scratch=$(mktemp -d /tmp/kavrin-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failed=0
printf '%-14s %12s %9s %8s\n' target executions exec/s crashes
for t in "${targets[@]}"; do
    corpus=$scratch/$t
    artifacts=$build/artifacts/$t
    rm -rf "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp "$top/fuzz/corpus/$t/"* "$corpus/"
    dict=()
    [ -f "$top/fuzz/$t.dict" ] && dict=(-dict="$top/fuzz/$t.dict")
    log=$build/artifacts/$t.log
    status=0
    "$build/fuzz/fuzz_$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    # libFuzzer stops at the first find and leaves its input behind.
    crashes=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
              -o -name 'leak-*' \) | wc -l)
    if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
    [ "$crashes" -eq 0 ] || failed=1
    printf '%-14s %12s %9s %8s\n' "$t" "${runs:-?}" "${rate:-?}" "$crashes"
    if [ "$crashes" -ne 0 ]; then
        echo "  exit status $status; log: $log"
        find "$artifacts" -type f | sed 's/^/  input: /'
    fi
done
exit $failed
