#!/usr/bin/env bash
# The command lines deployment tools write. The whole "/D=..." argument in
# quotes installs into that folder; "/LOG=" gets a copy of the install log on
# success and a note with the reason on failure, always with the exit code;
# the Windows folder is refused as a program folder (28) and nothing is left
# there; a folder that cannot be created leaves none of its parents behind.
#   deployer_switches.sh <qelpack.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
qelpack=$1
dist=$QEL_ARTIFACTS/dist
pack_example "$qelpack" "$dist"
unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
drive_c=$(unix 'C:\')
mkdir -p "$drive_c/Logs"

run() {
  rc=0
  (cd "$dist" && winerun ./Setup.exe "$@" </dev/null) || rc=$?
}
log_text() { iconv -f windows-1252 -t UTF-8 "$1" | tr -d '\r'; }

# The whole argument quoted, a folder with blanks.
run /SILENT /NOAUTORUN '/D=C:\Apps Two\NW Notepad' '/LOG=C:\Logs\ok.log'
[ "$rc" = 0 ] || fail "the install with the quoted /D argument ended with $rc"
[ -f "$drive_c/Apps Two/NW Notepad/readme.txt" ] || fail "not installed into C:\\Apps Two\\NW Notepad"
[ ! -e "$drive_c/Apps Two/NW Notepad\"" ] || fail "a folder with a stray quote was made"
text=$(log_text "$drive_c/Logs/ok.log")
printf '%s\n' "$text" >"$QEL_ARTIFACTS/ok.log.txt"
grep -qF 'INSTALLATION LOG FILE FOR Hello Example 1.0' <<<"$text" || fail "the /LOG copy lacks the log"
grep -qF '**PROGRAM INSTALLATION COMPLETE!**' <<<"$text" || fail "the /LOG copy is not the whole log"
[ "$(tail -n 1 <<<"$text")" = 'Setup ended with exit code 0' ] || fail "the /LOG copy ends with: $(tail -n 1 <<<"$text")"

# The product goes again: the runs below would find it installed.
rc=0
winerun "$drive_c/Apps Two/NW Notepad/Uninstall-HelloExample.exe" 'C:\Apps Two\NW Notepad\QELun.dat' /AUTO </dev/null ||
  rc=$?
[ "$rc" = 0 ] || fail "the quiet uninstall ended with $rc"

# The Windows folder is no program folder.
before=$(find "$drive_c/windows" -maxdepth 1 | wc -l)
run /SILENT '/D=C:\Windows' '/LOG=C:\Logs\refused.log'
[ "$rc" = 28 ] || fail "installing into C:\\Windows ended with $rc, expected 28"
[ ! -e "$drive_c/windows/readme.txt" ] || fail "files were installed into the Windows folder"
[ "$(find "$drive_c/windows" -maxdepth 1 | wc -l)" = "$before" ] || fail "the Windows folder changed"
text=$(log_text "$drive_c/Logs/refused.log")
grep -qF 'it is the Windows folder' <<<"$text" || fail "the /LOG note does not say why: $text"
[ "$(tail -n 1 <<<"$text")" = 'Setup ended with exit code 28' ] || fail "the /LOG note ends with: $(tail -n 1 <<<"$text")"
temp=$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")
grep -qF 'it is the Windows folder' <<<"$(iconv -f UTF-16 -t UTF-8 "$temp/qelreturnerror.dat")" ||
  fail "the silent error file does not say why"

# A folder that cannot be made (a name Windows refuses) leaves its new
# parents behind no more than the folder itself.
run /SILENT '/D=C:\Made For Nothing\bad|name'
[ "$rc" = 28 ] || fail "an impossible folder ended with $rc, expected 28"
[ ! -e "$drive_c/Made For Nothing" ] || fail "the refused folder's parent was left behind"
echo "deployer switches check passed"
