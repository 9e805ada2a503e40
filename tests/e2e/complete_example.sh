#!/usr/bin/env bash
# The README's complete example (examples/complete), as an author packs it
# and a deployer runs it. Packed with qelpack, its Setup.exe run
# interactively shows the licence in the wizard, where Next does nothing
# until the user agrees. Silently it installs into the 32-bit places
# (Program Files (x86), the 32-bit registry view): files and a folder tree,
# shortcuts on the desktop and in a Start menu group, registry values, the
# program run at the end, the kept log; the publisher's name with its umlaut
# arrives as written, since the definition carries a byte-order mark. Run
# again over itself it ends with 12 and says why in the silent error file.
# The entry's quiet uninstall command removes it all but the kept settings
# file. With INSTALLAS64BIT:1 the same product, installed passively, goes to
# the 64-bit places and leaves a value the user set alone. Saved without its
# byte-order mark the definition is read as ANSI.
#   complete_example.sh <qelpack.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
qelpack=$1
example=$QEL_SOURCE_DIR/examples/complete
entry_key='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Complete Example 2.1'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
env_folder() { unix "$(winerun cmd /c "echo %$1%" </dev/null | tr -d '\r')"; }
desktop="$(env_folder PUBLIC)/Desktop"
programs="$(env_folder ProgramData)/Microsoft/Windows/Start Menu/Programs"
temp=$(env_folder TEMP)
drive_c=$(unix 'C:\')

# pack <definition> <name>: the distribution folder the packing command
# makes of the definition and the example's payload.
pack() {
  local dist=$QEL_ARTIFACTS/$2
  rm -rf "$dist"
  winerun "$qelpack" "$(winpath "$1")" "$(winpath "$example/payload")" "$(winpath "$dist")" >/dev/null ||
    fail "packing $1 failed"
  printf '%s' "$dist"
}

# run_setup <dist> <switches...>: Setup.exe from its folder, as a deployment
# tool starts it; the exit code in $rc.
run_setup() {
  local dist=$1
  shift
  rc=0
  (cd "$dist" && winerun "$dist/Setup.exe" "$@" </dev/null) || rc=$?
}

# reg_value <key> <name> <32|64>: "TYPE data" of one value, read from an
# export (UTF-16), so that text beyond ASCII arrives intact.
reg_value() {
  local out=$QEL_ARTIFACTS/value.reg
  rm -f "$out"
  winerun reg export "$1" "$(winpath "$out")" "/reg:$3" /y </dev/null >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$out" | tr -d '\r' | sed -n "s/^\"$2\"=\(.*\)$/\1/p"
}
key_exists() { winerun reg query "$1" "/reg:$2" </dev/null >/dev/null 2>&1; }

# Every folder and file where the product goes, and the registry keys it
# touches in both views.
snapshot() {
  local root key view
  for root in "$drive_c/Program Files" "$drive_c/Program Files (x86)" "$desktop" "$programs"; do
    (cd "$root" && find . -printf "$root %y %p\n" | sort)
  done
  for key in 'HKLM\SOFTWARE\Complete Example' 'HKCU\Software\Complete Example' \
    'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL'; do
    for view in 32 64; do
      winerun reg query "$key" /s "/reg:$view" </dev/null 2>/dev/null | tr -d '\r' |
        awk -v view="$view" '/^HKEY_/ { key = $0; next } /^    / { print view " " key " |" $0 }' || true
    done
  done
}

# uninstall <view>: the entry's quiet command, as a deployment tool runs it.
uninstall() {
  local quiet uninstaller definition
  quiet=$(reg_value "$entry_key" QuietUninstallString "$1")
  quiet=${quiet#\"}
  quiet=${quiet%\"}
  quiet=${quiet//\\\\/\\}
  quiet=${quiet//\\\"/\"}
  [[ $quiet == *' /AUTO' ]] || fail "QuietUninstallString: $quiet"
  uninstaller=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")
  definition=$(sed -E 's/^"[^"]*" "([^"]*)".*/\1/' <<<"$quiet")
  rc=0
  winerun "$uninstaller" "$definition" /AUTO </dev/null || rc=$?
  iconv -f UTF-16 -t UTF-8 "$temp/Uninstall Log-CompleteExample.txt" | tr -d '\r' >"$QEL_ARTIFACTS/uninstall-log-$1.txt"
  [ "$rc" = 0 ] || fail "the quiet uninstall ended with $rc (log: $QEL_ARTIFACTS/uninstall-log-$1.txt)"
}

# after_uninstall <program folder (Unix)>: as before, but for the kept
# settings file in its folder.
after_uninstall() {
  [ "$(ls -A "$1")" = 'settings.ini' ] || fail "the program folder holds: $(ls -A "$1")"
  rm -r "$1"
  [ "$(snapshot)" = "$before" ] || fail "the uninstall left changes: $(diff <(echo "$before") <(snapshot))"
}

# The README shows the definition as it is.
shown=$(awk '/Its `QELset.dat`:$/ { on = 1; next } on && /^```$/ { if (in_block) exit; in_block = 1; next } in_block' \
  "$QEL_SOURCE_DIR/README.md")
[ "$shown" = "$(tail -c +4 "$example/QELset.dat" | tr -d '\r')" ] ||
  fail "the README's listing differs from examples/complete/QELset.dat"

before=$(snapshot)

# ---- Packed and installed silently: the 32-bit default.
dist=$(pack "$example/QELset.dat" complete)
[ ! -e "$dist/QELset.dat" ] && [ -f "$dist/licence.txt" ] || fail "the distribution folder: $(ls "$dist")"

# Run interactively, the wizard shows the licence from beside Setup.exe with
# Next doing nothing until the user agrees; Cancel ends with 22.
caption='Complete Example Install'
cd "$dist"
start_bg "$dist/Setup.exe" </dev/null
pid=$!
cd - >/dev/null
trap 'kill "$pid" 2>/dev/null || true' EXIT
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Next >'
for _ in $(seq 300); do
  grep -qF 'You may use, copy and change this example product freely.' <<<"$(driver texts "$caption" | tr -d '\r')" && break
  sleep 0.2
done
driver screenshot "$caption" "$QEL_ARTIFACTS/licence.png" || true
grep -qF 'You may use, copy and change this example product freely.' <<<"$(driver texts "$caption" | tr -d '\r')" ||
  fail "the licence is not shown: $(driver texts "$caption")"
# Not agreed: Next does nothing.
driver click "$caption" 'Next >'
sleep 1
grep -qF 'You may use, copy and change this example product freely.' <<<"$(driver texts "$caption" | tr -d '\r')" ||
  fail "Next left the licence screen before the user agreed: $(driver texts "$caption")"
driver click "$caption" 'Cancel'
rc=0
wait "$pid" || rc=$?
trap - EXIT
[ "$rc" = 22 ] || fail "the cancelled wizard ended with $rc"
[ "$(snapshot)" = "$before" ] || fail "the cancelled wizard changed: $(diff <(echo "$before") <(snapshot))"
echo "interactive: the licence shown, Next does nothing before agreeing, Cancel ends with 22"

run_setup "$dist" /SILENT /NOAUTORUN /NORESTART
[ "$rc" = 0 ] || fail "the silent install ended with $rc"
folder='C:\Program Files (x86)\Complete Example 2.1'
program=$(unix "$folder")
for f in readme.txt licence.txt settings.ini firstrun.bat docs/index.txt docs/guide/start.txt \
  Uninstall-CompleteExample.exe QELun.dat QELLastInstallLog.txt; do
  [ -f "$program/$f" ] || fail "$folder lacks $f"
done
cmp -s "$example/payload/docs/guide/start.txt" "$program/docs/guide/start.txt" || fail "the tree's file differs"
grep -q '^Complete Example was set up on ' "$program/firstrun.log" || fail "firstrun.bat did not run at the end"
iconv -f UTF-8 -t UTF-8 "$program/QELLastInstallLog.txt" | tr -d '\r' >"$QEL_ARTIFACTS/install-log.txt"
grep -qxF 'VERY SILENT INSTALL!' "$QEL_ARTIFACTS/install-log.txt" || fail "the kept log is not the silent run's"
for link in 'Complete Example Readme.lnk' 'Complete Example on the Web.url' 'Uninstall Complete Example.lnk'; do
  [ -f "$programs/Complete Example/$link" ] || fail "the Start menu group lacks $link"
done
[ -f "$desktop/Complete Example Guide.lnk" ] || fail "no desktop shortcut"
key_exists "$entry_key" 64 && fail "the entry of a 32-bit install is in the 64-bit view"
[ "$(reg_value "$entry_key" Publisher 32)" = '"Grünwald Software"' ] ||
  fail "Publisher: $(reg_value "$entry_key" Publisher 32)"
[ "$(reg_value "$entry_key" InstallLocation 32)" = '"C:\\Program Files (x86)\\Complete Example 2.1\\"' ] ||
  fail "InstallLocation: $(reg_value "$entry_key" InstallLocation 32)"
[ "$(reg_value 'HKLM\SOFTWARE\Complete Example' Build 32)" = 'dword:00000834' ] || fail "no Build DWORD in the 32-bit view"
[ "$(reg_value 'HKLM\SOFTWARE\Complete Example' InstallFolder 32)" = '"C:\\Program Files (x86)\\Complete Example 2.1"' ] ||
  fail "InstallFolder: $(reg_value 'HKLM\SOFTWARE\Complete Example' InstallFolder 32)"
key_exists 'HKLM\SOFTWARE\Complete Example' 64 && fail "a 32-bit install wrote the 64-bit view"
[ "$(reg_value 'HKCU\Software\Complete Example' Greeting 64)" = '"Grüße"' ] ||
  fail "Greeting: $(reg_value 'HKCU\Software\Complete Example' Greeting 64)"
[ "$(head -c 3 "$program/QELLastInstallLog.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "the kept log is not UTF-8 with a byte-order mark, as the definition"
echo "silent install: the 32-bit places, files, tree, shortcuts, registry, the program run at the end"

# ---- Run again over the installed product: the same version is found
# before anything changes, 12, the reason in the silent error file, the
# product intact.
rm -f "$temp/qelreturnerror.dat" "$dist/Install Log-CompleteExample.txt"
run_setup "$dist" /SILENT /NOAUTORUN /NORESTART
[ "$rc" = 12 ] || fail "a second install over the product ended with $rc, expected 12"
[ "$(iconv -f UTF-16 -t UTF-8 "$temp/qelreturnerror.dat" | tr -d '\r' | head -n 1)" = \
  'This appears to already have been installed on your computer.' ] ||
  fail "silent error file: $(iconv -f UTF-16 -t UTF-8 "$temp/qelreturnerror.dat" 2>&1)"
[ -f "$program/readme.txt" ] && [ -f "$program/QELun.dat" ] || fail "the refused run harmed the installed product"
echo "a second install: 12, its reason in %TEMP%\\qelreturnerror.dat"

uninstall 32
[ ! -e "$program/firstrun.log" ] || fail "the program's note was left"
after_uninstall "$program"
echo "quiet uninstall: the computer as before, but for the kept settings.ini"

# ---- INSTALLAS64BIT:1, installed passively: the 64-bit places.
sed 's/^VERSION:2.1\r$/&\nINSTALLAS64BIT:1\r/' "$example/QELset.dat" >"$QEL_ARTIFACTS/QELset-64.dat"
grep -q '^INSTALLAS64BIT:1' "$QEL_ARTIFACTS/QELset-64.dat" || fail "the 64-bit definition lacks its line"
dist=$(pack "$QEL_ARTIFACTS/QELset-64.dat" complete-64)
# A greeting the user chose before: <IF><NOTEXIST> leaves it, and so does
# the uninstall.
winerun reg add 'HKCU\Software\Complete Example' /v Greeting /d 'Hi there' /f </dev/null >/dev/null
run_setup "$dist" /PASSIVE /NOAUTORUN /NORESTART
[ "$rc" = 0 ] || fail "the passive 64-bit install ended with $rc"
folder='C:\Program Files\Complete Example 2.1'
program=$(unix "$folder")
[ -f "$program/docs/guide/start.txt" ] || fail "the 64-bit install is not in $folder"
[ "$(reg_value "$entry_key" InstallLocation 64)" = '"C:\\Program Files\\Complete Example 2.1\\"' ] ||
  fail "64-bit InstallLocation: $(reg_value "$entry_key" InstallLocation 64)"
key_exists "$entry_key" 32 && fail "the entry of a 64-bit install is in the 32-bit view"
[ "$(reg_value 'HKLM\SOFTWARE\Complete Example' Build 64)" = 'dword:00000834' ] || fail "no Build DWORD in the 64-bit view"
key_exists 'HKLM\SOFTWARE\Complete Example' 32 && fail "a 64-bit install wrote the 32-bit view"
[ "$(reg_value 'HKCU\Software\Complete Example' Greeting 64)" = '"Hi there"' ] ||
  fail "the user's greeting was replaced: $(reg_value 'HKCU\Software\Complete Example' Greeting 64)"
uninstall 64
[ "$(reg_value 'HKCU\Software\Complete Example' Greeting 64)" = '"Hi there"' ] ||
  fail "the uninstall took the user's greeting"
winerun reg delete 'HKCU\Software\Complete Example' /f </dev/null >/dev/null
after_uninstall "$program"
echo "INSTALLAS64BIT:1, passive: the 64-bit places, and uninstalled"

# ---- Without the byte-order mark the text is read as ANSI (Windows-1252).
tail -c +4 "$example/QELset.dat" >"$QEL_ARTIFACTS/QELset-ansi.dat"
dist=$(pack "$QEL_ARTIFACTS/QELset-ansi.dat" complete-ansi)
run_setup "$dist" /SILENT /NOAUTORUN /NORESTART
[ "$rc" = 0 ] || fail "the install of the definition without a byte-order mark ended with $rc"
[ "$(reg_value "$entry_key" Publisher 32)" = '"GrÃ¼nwald Software"' ] ||
  fail "without a byte-order mark, Publisher: $(reg_value "$entry_key" Publisher 32)"
uninstall 32
after_uninstall "$(unix 'C:\Program Files (x86)\Complete Example 2.1')"
echo "without a byte-order mark: read as ANSI"
echo "complete example check passed"
