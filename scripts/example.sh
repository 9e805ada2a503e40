#!/usr/bin/env bash
# Builds Setup.exe and runs the example product's setup (examples/hello)
# under Wine, the way a user would run it from its distribution folder.
#
#   scripts/example.sh [Setup.exe arguments...]      default: /DIAG
#
# The run happens on a private Xvfb display in a fresh Wine prefix.
# The install log Setup writes is printed at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

scripts/install-deps.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target setup qelpack

session=$root/build/example/wine-session.env
tests/wine/wine-session.sh start "$session"
trap 'tests/wine/wine-session.sh stop "$session"' EXIT

# The distribution folder as the packing command writes it: Setup.exe with
# the definition inside, and the payload beside it.
dist=$root/build/example/hello
rm -rf "$dist"
QEL_WINE_SESSION=$session tests/wine/winerun.sh build/win64/bin/qelpack.exe \
  "Z:$root/examples/hello/QELset.dat" "Z:$root/examples/hello/payload" "Z:$dist"

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(/DIAG)
echo "== Setup.exe ${args[*]}"
rc=0
(cd "$dist" && QEL_WINE_TIMEOUT=${QEL_WINE_TIMEOUT:-300} QEL_WINE_SESSION=$session \
  "$root/tests/wine/winerun.sh" "$dist/Setup.exe" "${args[@]}") || rc=$?
echo "== Setup.exe ended with exit code $rc"
for log in "$dist"/Install\ Log-*.txt; do
  [ -f "$log" ] || continue
  echo "== $log"
  iconv -f "$(file -b --mime-encoding "$log" | sed 's/unknown-8bit/windows-1252/')" -t UTF-8 "$log" 2>/dev/null || cat "$log"
done
exit "$rc"
