#!/usr/bin/env bash
# Builds Setup.exe and runs the example product's setup (examples/hello)
# under Wine, the way a user would run it from its distribution folder.
#
#   scripts/example.sh [Setup.exe arguments...]      default: /SILENT /NOAUTORUN
#
# The run happens on a private Xvfb display in a fresh Wine prefix. At the
# end it prints where the product went (the installed-programs entry and the
# files in the program folder) and the install log Setup wrote.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

scripts/install-deps.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target setup qelpack uninstaller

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
[ ${#args[@]} -eq 0 ] && args=(/SILENT /NOAUTORUN)
echo "== Setup.exe ${args[*]}"
rc=0
(cd "$dist" && QEL_WINE_TIMEOUT=${QEL_WINE_TIMEOUT:-300} QEL_WINE_SESSION=$session \
  "$root/tests/wine/winerun.sh" "$dist/Setup.exe" "${args[@]}") || rc=$?
echo "== Setup.exe ended with exit code $rc"

winerun() { QEL_WINE_SESSION=$session "$root/tests/wine/winerun.sh" "$@" </dev/null | tr -d '\r'; }
entry='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Hello Example 1.0'
location=$(winerun reg query "$entry" /v InstallLocation /reg:32 2>/dev/null | sed -n 's/.*REG_SZ *//p' || true)
logs=("$dist"/Install\ Log-*.txt)
if [ -n "$location" ]; then
  echo "== Installed programs: Hello Example 1.0"
  winerun reg query "$entry" /reg:32 | sed -n 's/^ *//p'
  folder=$(winerun winepath -u "$location")
  echo "== $location (on Linux: $folder)"
  (cd "$folder" && find . -print | sort)
  group='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Hello Example'
  echo "== Start menu: $group"
  (cd "$(winerun winepath -u "$group")" 2>/dev/null && find . -type f -print | sort) || echo "(none)"
  logs=("$folder/QELLastInstallLog.txt")
fi
for log in "${logs[@]}"; do
  [ -f "$log" ] || continue
  echo "== $log"
  iconv -f "$(file -b --mime-encoding "$log" | sed 's/unknown-8bit/windows-1252/')" -t UTF-8 "$log" 2>/dev/null || cat "$log"
done
exit "$rc"
