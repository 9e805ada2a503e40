#!/usr/bin/env bash
# The uninstaller stays inside what the installation made. A small product
# is installed silently; its entry keeps the SHA-256 of QELun.dat. Then the
# uninstall data is edited as an attacker would: a line that climbs out of a
# folder ("C:\users\Public\Evil\..\..\..\windows\victim.txt"), a line naming
# C:\windows\win.ini, or the file cut in half. Each time the quiet uninstall
# ends with 2, says why in its log (and in a message when not quiet), and
# removes nothing: the victims and the whole installation stay. The data as
# Setup wrote it then removes the product, but for a value another program
# added to the product's key, which keeps that key.
#   uninstall_bounds.sh <Setup.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
fixture=$QEL_SOURCE_DIR/tests/fixtures/install/bounds
entry_key='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Bound Box 1.0'
product_key='HKLM\SOFTWARE\Bound Box'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
drive_c=$(unix 'C:\')
windows=$(unix 'C:\windows')
program_folder='C:\Program Files\Bound Box'
program=$(unix "$program_folder")
temp=$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")
log="$temp/Uninstall Log-BoundBox.txt"

# value <key> <name>: a value in the 32-bit view, as reg prints its data.
value() {
  winerun reg query "$1" /v "$2" /reg:32 </dev/null 2>/dev/null | tr -d '\r' | grep -F "$2" |
    sed 's/^ *[^ ]* *REG_[A-Z_]* *//' || true
}
entry_exists() { winerun reg query "$entry_key" /reg:32 </dev/null >/dev/null 2>&1; }

# What must not change while the uninstall data is refused: the victims,
# the installation's files (but the data the test edits) and its registry
# values.
state() {
  md5sum "$windows/victim.txt"
  # Wine itself may rewrite win.ini at any time: that it is there is what counts.
  [ -f "$windows/win.ini" ] && echo "win.ini is there"
  (cd "$program" && find . -type f ! -name QELun.dat -exec md5sum {} + | sort)
  value "$entry_key" DisplayName
  value "$product_key" Folder
}

# ---- Install, with the victims in place.
printf 'the victim\r\n' >"$windows/victim.txt"
mkdir -p "$drive_c/users/Public/Evil"
dist=$QEL_ARTIFACTS/bound-box
rm -rf "$dist"
mkdir -p "$dist"
cp "$fixture/QELset.dat" "$dist/QELset.dat"
: >"$dist/bp-qelsetflag.dat"
cp -r "$fixture/payload/." "$dist/"
cp "$setup" "$dist/Setup.exe"
rc=0
# shellcheck disable=SC2086
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$program_folder </dev/null) || rc=$?
[ "$rc" = 0 ] || fail "the silent install ended with $rc"
[ -f "$program/QELun.dat" ] && [ -f "$program/bin/tool.txt" ] || fail "the product was not installed in $program"
[ ! -e "$program/QELun.dat.new" ] || fail "the temporary uninstall data was left"
hash=$(value "$entry_key" QELunSHA256)
[ "$hash" = "$(sha256sum "$program/QELun.dat" | cut -d' ' -f1)" ] ||
  fail "QELunSHA256 '$hash' is not the SHA-256 of QELun.dat"
uninstaller="$program_folder\\Uninstall-BoundBox.exe"
definition="$program_folder\\QELun.dat"
original=$QEL_ARTIFACTS/bounds-QELun.dat
cp "$program/QELun.dat" "$original"
echo "installed: the entry keeps the SHA-256 of QELun.dat"

# listing <line>: the data as Setup wrote it, with <line> to remove added.
listing() { sed "s|^<UNINSTALLFILES>\r\$|&\n${1//\\/\\\\}\r|" "$original"; }
# uninstall_with <name> <switches...>: replaces QELun.dat by the edited data in
# $QEL_ARTIFACTS/<name> and runs the uninstaller; rc holds its exit code.
uninstall_with() {
  local name=$1
  shift
  cat "$QEL_ARTIFACTS/$name" >"$program/QELun.dat"
  rc=0
  winerun "$uninstaller" "$definition" "$@" </dev/null || rc=$?
}

listing 'C:\users\Public\Evil\..\..\..\windows\victim.txt' >"$QEL_ARTIFACTS/bounds-way-out.dat"
listing 'C:\windows\win.ini' >"$QEL_ARTIFACTS/bounds-win-ini.dat"
head -c $(($(stat -c %s "$original") / 2)) "$original" >"$QEL_ARTIFACTS/bounds-half.dat"
grep -qF 'Evil\..\..\..\windows\victim.txt' "$QEL_ARTIFACTS/bounds-way-out.dat" || fail "the edit did not take"

# ---- Each edited file, quietly: exit 2, nothing removed, the reason logged.
installed=$(state)
for edit in way-out:'it was changed after Setup wrote it' win-ini:'it was changed after Setup wrote it' \
  half:'it is incomplete: its end line is missing'; do
  name=bounds-${edit%%:*}.dat reason=${edit#*:}
  uninstall_with "$name" /AUTO
  iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' >"$QEL_ARTIFACTS/uninstall-$name.log"
  [ "$rc" = 2 ] || fail "the uninstall with $name ended with $rc, expected 2"
  [ "$(state)" = "$installed" ] || fail "the uninstall with $name changed: $(diff <(echo "$installed") <(state))"
  grep -qF "The uninstall definition file is refused: $reason" "$QEL_ARTIFACTS/uninstall-$name.log" ||
    fail "the log does not say why $name was refused: $QEL_ARTIFACTS/uninstall-$name.log"
  grep -qF 'nothing was removed' "$QEL_ARTIFACTS/uninstall-$name.log" || fail "the log does not say nothing was removed"
  echo "$name: exit 2, nothing removed, the log says: $reason"
done

# ---- Not quiet, the message says why.
cat "$QEL_ARTIFACTS/bounds-way-out.dat" >"$program/QELun.dat"
start_bg "$uninstaller" "$definition"
pid=$!
driver wait 'Uninstall' 30000 || fail "the refusal showed no message"
driver screenshot 'Uninstall' "$QEL_ARTIFACTS/uninstall-refused.png" || true
texts=$(driver texts 'Uninstall' | tr -d '\r')
grep -qF 'cannot be used: it was changed after Setup wrote it' <<<"$texts" || fail "the message says: $texts"
grep -qF 'Nothing was removed.' <<<"$texts" || fail "the message says: $texts"
driver click 'Uninstall' OK
rc=0
wait "$pid" || rc=$?
[ "$rc" = 2 ] || fail "the interactive refusal ended with $rc"
[ "$(state)" = "$installed" ] || fail "the interactive refusal changed: $(diff <(echo "$installed") <(state))"
echo "interactive: the message says why, exit 2, nothing removed"

# ---- The data as Setup wrote it removes the product; another program's
# value keeps the product's key.
winerun reg add "$product_key" /v Plugin /d "another program's" /reg:32 /f </dev/null >/dev/null
cp "$original" "$QEL_ARTIFACTS/bounds-original.dat"
uninstall_with bounds-original.dat /AUTO
iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' >"$QEL_ARTIFACTS/uninstall-bounds-original.log"
[ "$rc" = 0 ] || fail "the uninstall with the data as written ended with $rc ($QEL_ARTIFACTS/uninstall-bounds-original.log)"
[ ! -e "$program" ] || fail "the program folder is left: $(ls -A "$program")"
entry_exists && fail "the entry is left"
[ -z "$(value "$product_key" Folder)" ] || fail "the product's value is left"
[ "$(value "$product_key" Plugin)" = "another program's" ] || fail "another program's value went with the key"
[ "$(cat "$windows/victim.txt")" = $'the victim\r' ] || fail "the victim changed"
winerun reg delete "$product_key" /reg:32 /f </dev/null >/dev/null
echo "as written: the product removed, another program's value and its key kept"
echo "uninstall bounds check passed"
