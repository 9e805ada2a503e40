#!/usr/bin/env bash
# The definition benchmark: load, condition filter, both parse passes and the
# path keywords on generated definitions of 10,000, 20,000 and 40,000 lines,
# under Wine in a fresh session. Prints the time per 10,000 lines and the
# ratio 40k/20k (2.00 is linear).
#
#   bench/run_definition_bench.sh [ROUNDS]        default 5
#
# Uses the x86-64 build in build/win64 (QEL_BUILD_DIR overrides).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
rounds=${1:-5}
build=${QEL_BUILD_DIR:-$root/build/win64}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
fi
cmake --build "$build" --target qel_definition_bench

session=$(mktemp -d "${TMPDIR:-/tmp}/qel-bench.XXXXXX")/session.env
tests/wine/wine-session.sh start "$session"
trap 'tests/wine/wine-session.sh stop "$session"; rm -rf "$(dirname "$session")"' EXIT

QEL_WINE_SESSION=$session tests/wine/winerun.sh --timeout 3600 \
  "$build/bench/qel_definition_bench.exe" "$rounds"
