#!/usr/bin/env bash
# Install, then uninstall: the computer comes back as it was. A fixture
# product with files in nested folders, a shared self-registering DLL in a
# folder of its own, a file that replaces one of the user's, a file the
# author keeps and a program run at uninstall is installed silently with the
# uninstaller Setup carries; the user adds a file to the program folder; the
# installed-programs entry's quiet command removes the product. Then every
# folder and registry key it touched is as before, except the kept file, the
# user's file and the folder holding them. The interactive uninstall asks
# first: "No" changes nothing, "Yes" removes the product.
# A file held open by a running program cannot be removed: the uninstall
# ends with 2, says why in its log and keeps its data, and a second run
# after the program ended finishes the job.
#   round_trip.sh <Setup.exe> <exit_with.exe> <self-registering DLL> <qel_hold_file.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 exit_with=$2 dll=$3 holder=$4
fixture=$QEL_SOURCE_DIR/tests/fixtures/install/roundtrip
entry_key='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Round Box 1.0'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
drive_c=$(unix 'C:\')
program_folder='C:\Program Files\Round Box'
program=$(unix "$program_folder")
notes="$drive_c/Round Notes"

stage() {
  local dist=$QEL_ARTIFACTS/round-box
  rm -rf "$dist"
  mkdir -p "$dist"
  cp "$fixture/QELset.dat" "$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  cp -r "$fixture/payload/." "$dist/"
  cp "$exit_with" "$dist/exit_with.exe"
  cp "$dll" "$dist/selfreg.dll"
  cp "$setup" "$dist/Setup.exe"  # carries the uninstaller: no stand-in beside it
  printf '%s' "$dist"
}

# The values below the registry keys the product touches, in both views,
# each with its key (an empty key left behind, like the SharedDLLs key that
# Windows always has, does not count). The test DLL's "|com" values say how
# it was called and stay after it unregisters.
registry() {
  local key view
  for key in 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL' \
    'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs' 'HKCU\Software\QelSelfRegTest' \
    'HKLM\SOFTWARE\Round Box' 'HKCU\Software\Round Prefs'; do
    for view in 32 64; do
      winerun reg query "$key" /s "/reg:$view" </dev/null 2>/dev/null | tr -d '\r' |
        awk -v view="$view" '/^HKEY_/ { key = $0; next } /^    / { print view " " key " |" $0 }' |
        grep -vF '|com' || true
    done
  done
}
# Every folder and file below the roots with its checksum.
files() {
  local root
  for root in "$drive_c/Program Files" "$drive_c/Round Shared" "$notes"; do
    [ -e "$root" ] || { echo "absent: $root"; continue; }
    (cd "$root" && find . -printf "$root %y %p\n" | sort && find . -type f -exec md5sum {} + | sort)
  done
}
snapshot() { files; registry; }

# value <name>: a value of the installed-programs entry.
value() {
  winerun reg query "$entry_key" /v "$1" /reg:32 </dev/null | tr -d '\r' | grep -F "$1" | sed 's/^ *[^ ]* *REG_[A-Z_]* *//'
}

install() {
  rc=0
  # shellcheck disable=SC2086
  (cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$program_folder </dev/null) || rc=$?
  [ "$rc" = 0 ] || fail "the silent install ended with $rc"
}

# shows <text>: the uninstaller's window shows the text.
shows() {
  grep -qF "$1" <<<"$(driver texts 'Round Box 1.0' | tr -d '\r')" || fail "the window shows: $(driver texts 'Round Box 1.0')"
}

# The uninstaller and its definition file from the entry's quiet command.
uninstall_command() {
  local quiet
  quiet=$(value QuietUninstallString)
  [[ $quiet == *' /AUTO' ]] || fail "QuietUninstallString: $quiet"
  uninstaller=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")
  definition=$(sed -E 's/^"[^"]*" "([^"]*)".*/\1/' <<<"$quiet")
}

# Keys the product's registry statements meet: a value it replaces and one
# it deletes.
winerun reg add 'HKCU\Software\Round Prefs' /v Theme /d light /f </dev/null >/dev/null
winerun reg add 'HKCU\Software\Round Prefs' /v Obsolete /t REG_BINARY /d 00ff10 /f </dev/null >/dev/null
# key_exists <key> <32|64>
key_exists() { winerun reg query "$1" "/reg:$2" </dev/null >/dev/null 2>&1; }
mkdir -p "$notes"
printf "the user's own readme\r\n" >"$notes/readme.txt"
before=$(snapshot)
dist=$(stage)

# ---- Install, and what the uninstaller will work from.
install
for f in bin/tool.txt bin/exit_with.exe settings.ini docs/index.txt docs/guide/intro.txt Uninstall-RoundBox.exe QELun.dat; do
  [ -f "$program/$f" ] || fail "$f was not installed"
done
cmp -s "$dll" "$drive_c/Round Shared/selfreg.dll" || fail "the shared DLL was not installed"
cmp -s "$fixture/payload/readme.txt" "$notes/readme.txt" || fail "the user's readme was not replaced"
[ "$(value DisplayName)" = 'Round Box 1.0' ] || fail "DisplayName: $(value DisplayName)"
[ "$(value UninstallString)" = "\"$program_folder\\Uninstall-RoundBox.exe\" \"$program_folder\\QELun.dat\"" ] ||
  fail "UninstallString: $(value UninstallString)"
uninstall_command
iconv -f windows-1252 -t UTF-8 "$program/QELun.dat" | tr -d '\r' >"$QEL_ARTIFACTS/QELun.dat.txt"
grep -qxF "C:\\Round Shared\\selfreg.dll<32BIT><YESREG>" "$QEL_ARTIFACTS/QELun.dat.txt" || fail "QELun.dat lacks the shared DLL"
grep -qF "settings.ini" "$QEL_ARTIFACTS/QELun.dat.txt" && fail "QELun.dat lists the kept settings.ini"
key_exists 'HKLM\SOFTWARE\Round Box\Settings\Deep' 32 || fail "CREATEKEY made no key"
[ "$(winerun reg query 'HKLM\SOFTWARE\Round Box\Settings' /v Folder /reg:32 | tr -d '\r' | sed -n 's/.*REG_SZ *//p')" = \
  "$program_folder" ] || fail "SETKEYVALUE did not write the program folder"
winerun reg query 'HKLM\SOFTWARE\Round Box' /v Count /reg:64 </dev/null | grep -q '0x3' || fail "no DWORD in the 64-bit view"
winerun reg query 'HKCU\Software\Round Prefs' /v Theme </dev/null | grep -q dark || fail "Theme was not replaced"
winerun reg query 'HKCU\Software\Round Prefs' /v Obsolete </dev/null >/dev/null 2>&1 && fail "Obsolete was not deleted"
echo "installed: files, shared DLL, replaced readme, registry, entry and QELun.dat in place"

# ---- Asked and declined: nothing changes.
installed=$(snapshot)
start_bg "$uninstaller" "$definition"
pid=$!
driver wait 'Round Box 1.0' 30000 || fail "the uninstaller asked nothing"
driver screenshot 'Round Box 1.0' "$QEL_ARTIFACTS/uninstall-question.png" || true
shows 'Would you like to uninstall Round Box 1.0 now?'
driver click 'Round Box 1.0' No
rc=0
wait "$pid" || rc=$?
[ "$rc" = 1 ] || fail "a declined uninstall ended with $rc"
[ "$(snapshot)" = "$installed" ] || fail "a declined uninstall changed: $(diff <(echo "$installed") <(snapshot))"
echo "declined: nothing changed"

# ---- The quiet command, with a file of the user's in the program folder.
printf 'my notes\r\n' >"$program/my-notes.txt"
rc=0
winerun "$uninstaller" "$definition" /AUTO </dev/null || rc=$?
log=$(ls "$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")"/Uninstall\ Log-RoundBox.txt)
iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' >"$QEL_ARTIFACTS/uninstall-log.txt"
[ "$rc" = 0 ] || fail "the uninstall ended with $rc (log: $QEL_ARTIFACTS/uninstall-log.txt)"
grep -qF 'RUN PROGRAM SUCCESSFUL' "$QEL_ARTIFACTS/uninstall-log.txt" || fail "the uninstall program did not run"
# The only differences: the program folder with the user's file and the kept file.
after=$(snapshot)
unexpected=$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | grep -vF './Round Box' || true)
[ -z "$unexpected" ] || fail "the uninstall left changes: $unexpected"
for view in 32 64; do
  key_exists 'HKLM\SOFTWARE\Round Box' $view && fail "the product's key is left in the $view-bit view"
done
[ -f "$program/my-notes.txt" ] || fail "the user's file was removed"
[ -f "$program/settings.ini" ] || fail "the kept file was removed"
[ ! -e "$program/bin" ] && [ ! -e "$program/docs" ] || fail "installed folders were left"
[ ! -e "$program/Uninstall-RoundBox.exe" ] || fail "the uninstaller was left in the program folder"
[ ! -e "$program/QELun.dat" ] || fail "the uninstall data was left"
[ "$(ls -A "$program" | sort | tr '\n' ' ')" = 'my-notes.txt settings.ini ' ] ||
  fail "the program folder holds: $(ls -A "$program")"
echo "uninstalled: the computer as before, but for the user's file and the kept file"

# ---- Once more, without the user's file, and the interactive uninstall
# says yes: only the kept file stays, in its folder.
rm -f "$program/my-notes.txt" "$program/settings.ini"
install
start_bg "$uninstaller" "$definition"
pid=$!
driver wait 'Round Box 1.0' 30000 || fail "the uninstaller asked nothing"
driver click 'Round Box 1.0' Yes
driver wait 'Round Box 1.0' 60000 || fail "no result message"
driver screenshot 'Round Box 1.0' "$QEL_ARTIFACTS/uninstall-result.png" || true
shows 'Round Box 1.0 was removed from your computer.'
driver click 'Round Box 1.0' OK
rc=0
wait "$pid" || rc=$?
[ "$rc" = 0 ] || fail "the interactive uninstall ended with $rc"
[ "$(ls -A "$program" | tr '\n' ' ')" = 'settings.ini ' ] || fail "the program folder holds: $(ls -A "$program")"
rm -r "$program"
after=$(snapshot)
[ "$after" = "$before" ] || fail "the computer differs: $(diff <(echo "$before") <(echo "$after"))"
echo "interactive uninstall: the computer as before, but for the kept file"

# ---- A file in use: exit 2 with the reason, then a second run finishes.
install
out=$QEL_ARTIFACTS/holder.out
: >"$out"
start_bg "$holder" "$program_folder"'\bin\tool.txt' 100 </dev/null >"$out"
holding=$!
for _ in $(seq 150); do
  grep -q holding "$out" && break
  sleep 0.2
done
grep -q holding "$out" || fail "qel_hold_file does not hold bin\tool.txt: $(cat "$out")"
rc=0
winerun "$uninstaller" "$definition" /AUTO </dev/null || rc=$?
kill "$holding" 2>/dev/null || true
wait "$holding" 2>/dev/null || true
iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' >"$QEL_ARTIFACTS/uninstall-held-log.txt"
[ "$rc" = 2 ] || fail "an uninstall with a file in use ended with $rc, expected 2"
grep -qF "NOT UNDONE: the file $program_folder\bin\tool.txt could not be removed" "$QEL_ARTIFACTS/uninstall-held-log.txt" ||
  fail "the log does not say what was left: $QEL_ARTIFACTS/uninstall-held-log.txt"
[ -f "$program/QELun.dat" ] && [ -n "$(value DisplayName)" ] || fail "the uninstall data or the entry went"
rc=0
winerun "$uninstaller" "$definition" /AUTO </dev/null || rc=$?
[ "$rc" = 0 ] || fail "the second uninstall ended with $rc"
rm -r "$program"
[ "$(snapshot)" = "$before" ] || fail "the computer differs: $(diff <(echo "$before") <(snapshot))"
echo "file in use: exit 2 with the reason, a second run finishes"
echo "round trip check passed"
