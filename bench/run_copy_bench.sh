#!/usr/bin/env bash
# The copy benchmark: ScanFolder + BestFileCopy against Wine's xcopy /E on a
# generated payload (2,000 files of 4 KiB in 50 folders, 20 files of 10 MiB),
# alternating, in a fresh Wine session. Prints each round and the ratio.
#
#   bench/run_copy_bench.sh [ROUNDS]        default 5
#
# Uses the x86-64 build in build/win64 (QEL_BUILD_DIR overrides); the
# payload lives on the prefix's C: drive, where an install would put it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
rounds=${1:-5}
build=${QEL_BUILD_DIR:-$root/build/win64}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
fi
cmake --build "$build" --target qel_copy_bench

session=$(mktemp -d "${TMPDIR:-/tmp}/qel-bench.XXXXXX")/session.env
tests/wine/wine-session.sh start "$session"
trap 'tests/wine/wine-session.sh stop "$session"; rm -rf "$(dirname "$session")"' EXIT

QEL_WINE_SESSION=$session tests/wine/winerun.sh --timeout 3600 \
  "$build/bench/qel_copy_bench.exe" 'C:\qel-copy-bench' "$rounds"
