#!/usr/bin/env bash
# Sets up and runs the whole test suite in two halves, a normal build and a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. Each half runs
# whatever the other gave; the suite ends with one line per half and fails if
# either did. An interrupt ends the suite where it is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
jobs="${VRX_JOBS:-$(nproc)}"
trap 'exit 130' INT

summary=()
failed=0
half() {  # <name> <build dir> <test timeout> <cmake options ...>
    local name="$1" dir="$2" timeout="$3" log="$2/Testing/suite.log" rc=0 count
    shift 3
    if ! { cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" -j "$jobs"; }; then
        summary+=("$name: the build failed, no test ran")
        failed=1
        return
    fi
    mkdir -p "$dir/Testing"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout "$timeout" --output-log "$log" || rc=$?
    count="$(LC_ALL=C awk -f tools/ctest_counts.awk "$log" 2>/dev/null || true)"
    summary+=("$name: ${count:-no test ran}")
    [ "$rc" -eq 0 ] && [ -n "$count" ] || failed=1
}
half normal build 600 -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    half sanitizer build-san 900 -DCMAKE_BUILD_TYPE=Debug -DVRX_SANITIZE=ON
echo
printf '%s\n' "${summary[@]}"
exit "$failed"
