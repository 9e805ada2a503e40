#!/usr/bin/env bash
# The packing command as an author uses it, and the packed Setup.exe as a
# user runs it: usage, a refused definition (message, line, no output), the
# checks of what Setup will need (a missing payload file stops it, a misspelt
# section is a warning), re-packing with and without --overwrite, a packed
# example product whose Setup.exe runs its embedded definition with no
# QELset.dat beside it (diagnostic run: log header, Notepad).
#   qelpack.sh <qelpack.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
qelpack=$1
example=$QEL_SOURCE_DIR/examples/hello
work=$QEL_ARTIFACTS/work
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Usage on wrong arguments.
rc=0
err=$(winerun "$qelpack" only-one 2>&1) || rc=$?
[ "$rc" = 64 ] || fail "wrong arguments: exit $rc, expected 64"
grep -q '^Usage: qelpack.exe \[--overwrite\] DEFINITION PAYLOAD_DIR OUT_DIR' <<<"$err" || fail "no usage text: $err"
rc=0
winerun "$qelpack" --force a.dat payload out >/dev/null 2>&1 || rc=$?
[ "$rc" = 64 ] || fail "an unknown option: exit $rc, expected 64"

# A definition Setup would refuse: Setup's message with the file's line
# number (the IFCONDITION block before it is dropped by the loader, yet the
# line counts), exit code 2, nothing written.
printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Broken' '</PROGRAMINFO>' 'IFCONDITION:OS-XP' 'NAME:Only on XP' '/IFCONDITION' \
  '<PREREQUISITES>' 'RAM:512' '</PREREQUISITES>' '<INSTALL>' 'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' \
  '</INSTALL>' >broken.dat
rc=0
err=$(winerun "$qelpack" broken.dat "$(winpath "$example/payload")" out-broken 2>&1) || rc=$?
[ "$rc" = 2 ] || fail "refused definition: exit $rc, expected 2: $err"
expected='broken.dat, line 8: RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number'
grep -qxF "$expected" <<<"$(tr -d '\r' <<<"$err")" || fail "refusal message: $err"
[ ! -e out-broken ] || fail "a refused definition left an output folder"

# A definition that names the private temp folder: the check makes it (as
# Setup would) and removes it again, so packing leaves nothing in %TEMP%.
temp_unix=$(winerun winepath -u "$(winerun cmd /c 'echo %TEMP%' | tr -d '\r')" | tr -d '\r')
before=$(find "$temp_unix" -maxdepth 1 -name 'QELTF1-*' | wc -l)
printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Temp User' 'VERSION:1.0' '</PROGRAMINFO>' '<INSTALL>' \
  'readme.txt <TO> <TEMPFOLDERDESIGNATED>\readme.txt' '</INSTALL>' >tempuser.dat
winerun "$qelpack" tempuser.dat "$(winpath "$example/payload")" out-temp >/dev/null 2>&1 || fail "packing tempuser.dat failed"
after=$(find "$temp_unix" -maxdepth 1 -name 'QELTF1-*' | wc -l)
[ "$after" = "$before" ] || fail "packing left $((after - before)) private temp folder(s) in %TEMP%"

# A payload file the definition installs is missing: an error with its line,
# exit code 2, nothing written.
printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Missing' 'VERSION:1.0' '</PROGRAMINFO>' '<INSTALL>' \
  'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' 'manual.pdf <TO> <PROGRAMFOLDER>\manual.pdf' '</INSTALL>' >missing.dat
rc=0
winerun "$qelpack" missing.dat "$(winpath "$example/payload")" out-missing >missing.txt 2>&1 || rc=$?
err=$(tr -d '\r' <missing.txt)
[ "$rc" = 2 ] || fail "missing payload file: exit $rc, expected 2: $err"
expected='missing.dat, line 7: error: the payload folder has no file "manual.pdf": Setup would stop at this line.'
grep -qxF "$expected" <<<"$err" || fail "missing payload file message: $err"
grep -qxF 'qelpack: 1 error, 0 warnings: nothing written.' <<<"$err" || fail "no error summary: $err"
[ ! -e out-missing ] || fail "a definition with errors left an output folder"

# A misspelt section: a warning with its line and the likely name; the
# product is still packed.
printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Misspelt' 'VERSION:1.0' '</PROGRAMINFO>' '<INSTALL>' \
  'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' '</INSTALL>' '<REGISTY>' \
  'HKEY_CURRENT_USER\Software\Misspelt' '</REGISTY>' >misspelt.dat
rc=0
winerun "$qelpack" misspelt.dat "$(winpath "$example/payload")" out-misspelt >misspelt.txt 2>&1 || rc=$?
err=$(tr -d '\r' <misspelt.txt)
[ "$rc" = 0 ] || fail "misspelt section: exit $rc, expected 0: $err"
expected='misspelt.dat, line 8: warning: "<REGISTY>" is not a section of the definition: Setup ignores it (did you mean "<REGISTRY>"?).'
grep -qxF "$expected" <<<"$err" || fail "misspelt section message: $err"
grep -qF 'line 10: warning: "</REGISTY>"' <<<"$err" || fail "no warning for the closing marker: $err"
grep -qF '(2 warnings)' <<<"$err" || fail "the packed message does not count the warnings: $err"
[ -f out-misspelt/Setup.exe ] || fail "a definition with warnings only was not packed"

# The example product.
out=$work/hello
winerun "$qelpack" "$(winpath "$example/QELset.dat")" "$(winpath "$example/payload")" "$(winpath "$out")" ||
  fail "packing the example failed"
for f in Setup.exe readme.txt settings.ini; do [ -f "$out/$f" ] || fail "$f missing from the distribution"; done
[ ! -e "$out/QELset.dat" ] || fail "the definition lies beside the packed Setup.exe"
cmp -s "$example/payload/readme.txt" "$out/readme.txt" || fail "readme.txt differs from the payload"
# The definition is inside, scrambled: its text cannot be read in the program.
if grep -qa 'Hello Example' "$out/Setup.exe"; then fail "the definition text shows in Setup.exe"; fi

# Packing again into the earlier packing is refused with the way on
# (delete the folder or --overwrite); --overwrite replaces its contents.
rc=0
winerun "$qelpack" "$(winpath "$example/QELset.dat")" "$(winpath "$example/payload")" "$(winpath "$out")" \
  >again.txt 2>&1 || rc=$?
err=$(tr -d '\r' <again.txt)
[ "$rc" = 65 ] || fail "packing over an earlier packing: exit $rc, expected 65: $err"
grep -qF "the output folder $(winpath "$out") holds an earlier packing: delete that folder, or pass --overwrite" \
  <<<"$err" || fail "re-packing message: $err"
echo stale >"$out/stale.txt"
winerun "$qelpack" --overwrite "$(winpath "$example/QELset.dat")" "$(winpath "$example/payload")" "$(winpath "$out")" \
  >/dev/null 2>&1 || fail "packing with --overwrite over an earlier packing failed"
[ ! -e "$out/stale.txt" ] || fail "--overwrite kept a file of the earlier folder"
[ -f "$out/Setup.exe" ] && cmp -s "$example/payload/readme.txt" "$out/readme.txt" || fail "--overwrite wrote no packing"
# A folder that is no packing is never replaced, --overwrite or not.
mkdir -p other
echo mine >other/notes.txt
rc=0
winerun "$qelpack" --overwrite "$(winpath "$example/QELset.dat")" "$(winpath "$example/payload")" other \
  >other.txt 2>&1 || rc=$?
[ "$rc" = 65 ] || fail "--overwrite over a folder that is no packing: exit $rc, expected 65"
grep -qF 'holds no packed Setup.exe, so it is left as it is' other.txt || fail "message: $(cat other.txt)"
[ "$(cat other/notes.txt)" = mine ] && [ ! -e other/Setup.exe ] || fail "--overwrite touched a folder that is no packing"

# The packed Setup.exe runs its embedded definition: a diagnostic run writes
# the log header with the diagnostic marker and opens it in Notepad.
log_name='Install Log-HelloExample.txt'
notepad="$log_name - Notepad"
trap 'driver close "$notepad" >/dev/null 2>&1 || true' EXIT
rc=0
(cd "$out" && winerun ./Setup.exe /diag) || rc=$?
[ "$rc" = 0 ] || fail "diagnostic run ended with $rc"
log=$out/$log_name
[ -f "$log" ] || fail "no log $log"
text=$(iconv -f windows-1252 -t UTF-8 "$log" | tr -d '\r')
printf '%s\n' "$text" >"$QEL_ARTIFACTS/diagnostic-log.txt"
[ "$(sed -n 1p <<<"$text")" = 'INSTALLATION LOG FILE FOR Hello Example 1.0' ] || fail "log title: $(sed -n 1p <<<"$text")"
[ "$(sed -n 2p <<<"$text")" = '***DIAGNOSTIC MODE***' ] || fail "no diagnostic marker"
for line in '**PRELIMINARY INFO**' 'Installation Type: Application' 'GUI Type: WIZARD1' '**WINDOWS INFO**' \
  'Running Under 64-Bit Windows: Yes' '**USER INFO**' '**HARDWARE INFO**' '*DLL INFORMATION*' \
  "Installation Source: $(winpath "$out")"; do
  grep -qxF -- "$line" <<<"$text" || fail "log lacks '$line'"
done
[ "$(tail -n 1 <<<"$text")" = 'END DIAGNOSTIC MODE LOG FILE' ] || fail "log does not end the diagnostic block"
driver wait "$notepad" 30000 || fail "the log was not opened in Notepad"
driver screenshot "$notepad" "$(winpath "$QEL_ARTIFACTS/diagnostic-log.png")" >/dev/null || true
driver close "$notepad"
trap - EXIT
echo "qelpack check passed"
