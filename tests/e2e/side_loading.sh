#!/usr/bin/env bash
# A packed Setup.exe trusts only what it carries. Someone who can put files
# into the folder a user runs Setup from (a Downloads folder) plants a
# definition with its flag file, an uninstaller and an update module beside
# it, and an uninstaller at the name Setup once staged its own in %TEMP%: the
# silent install still installs the packed product, with the uninstaller
# Setup carries, and says in its log what it ignored.
#   side_loading.sh <qelpack.exe> <exit_with.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
qelpack=$1 planted_program=$2
dist=$QEL_ARTIFACTS/downloads
pack_example "$qelpack" "$dist"

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
drive_c=$(unix 'C:\')
temp=$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")

# The planted files.
printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Hello Example' 'VERSION:1.0' '</PROGRAMINFO>' '<INSTALL>' \
  'planted.txt <TO> C:\planted.txt' '</INSTALL>' >"$dist/QELset.dat"
echo planted >"$dist/planted.txt"
: >"$dist/bp-qelsetflag.dat"
for name in QELUninstaller.exe QELInternetUpdater.exe QELAnimSupport.exe; do cp "$planted_program" "$dist/$name"; done
cp "$planted_program" "$temp/S-Uninstall-HelloExample.exe"

folder='C:\Hello Side'
rc=0
(cd "$dist" && winerun ./Setup.exe /SILENT /NOAUTORUN "/D=$folder" </dev/null) || rc=$?
[ "$rc" = 0 ] || fail "the silent install ended with $rc"
program=$(unix "$folder")

[ ! -e "$drive_c/planted.txt" ] || fail "the planted definition was carried out"
[ -f "$program/readme.txt" ] || fail "the packed product was not installed"
uninstaller=$program/Uninstall-HelloExample.exe
[ -f "$uninstaller" ] || fail "no uninstaller installed"
if cmp -s "$planted_program" "$uninstaller"; then fail "the planted uninstaller was installed"; fi
[ ! -e "$program/QELInternetUpdater.exe" ] || fail "the planted update module was installed"
cmp -s "$planted_program" "$temp/S-Uninstall-HelloExample.exe" || fail "Setup wrote through the planted file in %TEMP%"

log=$(iconv -f windows-1252 -t UTF-8 "$program/QELLastInstallLog.txt" | tr -d '\r')
printf '%s\n' "$log" >"$QEL_ARTIFACTS/install-log.txt"
for name in QELset.dat bp-qelsetflag.dat QELUninstaller.exe; do
  grep -qF "$name beside Setup was ignored: this Setup uses only the files it carries" <<<"$log" ||
    fail "the log does not say $name was ignored"
done
# Setup's working folder in %TEMP% is gone again.
[ -z "$(find "$temp" -maxdepth 1 -name 'QELTF1-*' -print -quit)" ] || fail "Setup left its temp folder behind"
# The product goes again: the checks after this one find no earlier
# installation of it.
rc=0
winerun "$uninstaller" "$folder\\QELun.dat" /AUTO </dev/null || rc=$?
[ "$rc" = 0 ] || fail "the quiet uninstall ended with $rc"
[ ! -e "$program/readme.txt" ] || fail "the uninstall left the product's files"
echo "side-loading check passed"
