#!/usr/bin/env bash
# Patches applied to an installed product, as a deployer and a user apply them:
#  - a patch with nothing installed ends with 25, says why in the silent
#    error file and changes nothing;
#  - the product installed silently, a first patch applied silently replaces
#    one of its files and adds one: the patch's entry names the product,
#    qelpatch.dat lists it, and the product's uninstall data runs the patch's
#    uninstall; applied again it ends with 24;
#  - a second patch in the patch window (pictured): Next, its licence agreed
#    to, then the success message;
#  - the second patch uninstalled on its own: its file goes and the
#    product's uninstall data no longer runs its uninstall;
#  - the product's quiet uninstall removes the first patch first and leaves
#    nothing of any of them.
#   patch_install.sh <Setup.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
pid=

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
temp=$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")
error_file=$temp/qelreturnerror.dat
folder='C:\Program Files\Patch Box'
program=$(unix "$folder")
entries='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL'

# value <entry> <name>: a value of an installed-programs entry (32-bit view).
value() {
  winerun reg query "$entries\\$1" /v "$2" /reg:32 </dev/null 2>/dev/null | tr -d '\r' | grep -F "    $2 " |
    sed 's/^ *[^ ]* *REG_[A-Z_]* *//'
}
# The product's uninstall as its entry's quiet command starts it.
uninstall_product() {
  local quiet uninstaller definition
  quiet=$(value 'Patch Box 1.0' QuietUninstallString)
  [ -n "$quiet" ] || return 0
  uninstaller=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")
  definition=$(sed -E 's/^"[^"]*" "([^"]*)".*/\1/' <<<"$quiet")
  winerun "$uninstaller" "$definition" /AUTO </dev/null
}
# Whatever happens, the session's next test finds nothing of this one.
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; uninstall_product >/dev/null 2>&1 || true' EXIT

# What the product and its patches may change: the program folder and the
# installed-programs entries.
snapshot() {
  [ -e "$program" ] && (cd "$program" && find . | sort && find . -type f -exec md5sum {} + | sort)
  winerun reg query "$entries" /s /reg:32 </dev/null 2>/dev/null | tr -d '\r' | grep -F 'Patch Box' || true
}

# dist <name> <definition line>...: Setup.exe with the definition beside it,
# in $dist; the payload files are written there by the caller.
dist_of() {
  dist=$QEL_ARTIFACTS/$1
  shift
  rm -rf "$dist"
  mkdir -p "$dist"
  printf '%s\r\n' "$@" >"$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  cp "$setup" "$dist/Setup.exe"
}
dist_of product '<PROGRAMINFO>' 'NAME:Patch Box' 'VERSION:1.0' '</PROGRAMINFO>' \
  '<INSTALL>' 'tool.txt <TO> <PROGRAMFOLDER>\tool.txt' 'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' '</INSTALL>'
printf 'tool 1.0\r\n' >"$dist/tool.txt"
printf 'readme\r\n' >"$dist/readme.txt"
product=$dist
dist_of fix1 '<PROGRAMINFO>' 'NAME:Patch Box' 'VERSION:Patch Box Fix 1' 'TYPE:PATCH' 'PATCHTHIS:Patch Box 1.0' \
  '</PROGRAMINFO>' '<INSTALL>' 'tool.txt <TO> <PROGRAMFOLDER>\tool.txt' 'notes.txt <TO> <PROGRAMFOLDER>\notes.txt' \
  '</INSTALL>'
printf 'tool 1.0.1\r\n' >"$dist/tool.txt"
printf 'what Fix 1 changed\r\n' >"$dist/notes.txt"
fix1=$dist
dist_of fix2 '<PROGRAMINFO>' 'NAME:Patch Box' 'VERSION:Patch Box Fix 2' 'TYPE:PATCH' 'PATCHTHIS:Patch Box 1.0' \
  'PATCHINFO:Adds the extra file.' '</PROGRAMINFO>' '<DISCLAIMER>' 'The terms of Fix 2.' '</DISCLAIMER>' \
  '<INSTALL>' 'extra.txt <TO> <PROGRAMFOLDER>\extra.txt' '</INSTALL>'
printf 'extra\r\n' >"$dist/extra.txt"
fix2=$dist

# run <dist> <switches...>: Setup run in its folder; its exit code in $rc.
run() {
  rc=0
  (cd "$1" && winerun "$1/Setup.exe" "${@:2}" </dev/null) || rc=$?
}
first_error_line() { iconv -f UTF-16 -t UTF-8 "$error_file" | tr -d '\r' | sed -n 1p; }

# ---- Nothing to patch: 25, the reason, nothing changed.
before=$(snapshot)
rm -f "$error_file"
run "$fix1" /SILENT
[ "$rc" = 25 ] || fail "a patch with nothing installed ended with $rc, expected 25"
[ "$(first_error_line)" = 'Nothing found to update/patch.' ] || fail "silent error file: $(first_error_line)"
[ "$(snapshot)" = "$before" ] || fail "a patch with nothing to patch changed: $(diff <(echo "$before") <(snapshot))"
echo "nothing to patch: exit 25 with its reason, nothing changed"

# ---- The product, then the first patch, silently.
run "$product" /SILENT "/D=$folder"
[ "$rc" = 0 ] || fail "the product's install ended with $rc"
run "$fix1" /SILENT
[ "$rc" = 0 ] || fail "the silent patch ended with $rc"
[ "$(tr -d '\r' <"$program/tool.txt")" = 'tool 1.0.1' ] || fail "tool.txt was not replaced"
[ -f "$program/notes.txt" ] || fail "notes.txt was not added"
[ "$(value 'Patch Box Fix 1' DisplayName)" = 'Patch Box 1.0 - Update: Patch Box Fix 1' ] ||
  fail "the patch's DisplayName: $(value 'Patch Box Fix 1' DisplayName)"
[ -z "$(value 'Patch Box Fix 1' DisplayVersion)" ] || fail "the patch's entry has a DisplayVersion"
patches=$(iconv -f windows-1252 -t UTF-8 "$program/qelpatch.dat" | tr -d '\r')
[ "$patches" = 'Patch Box Fix 1/*\' ] || fail "qelpatch.dat: $patches"
iconv -f windows-1252 -t UTF-8 "$program/QELun.dat" | tr -d '\r' >"$QEL_ARTIFACTS/product-QELun.dat.txt"
grep -qxF "\"$folder\\Uninstall-PatchBox.exe\" \"$folder\\QELun1.dat\" /AUTO" "$QEL_ARTIFACTS/product-QELun.dat.txt" ||
  fail "the product's uninstall data does not run the patch's uninstall: $QEL_ARTIFACTS/product-QELun.dat.txt"
echo "silent patch: file replaced and added, its entry, qelpatch.dat, the product's uninstall runs it"

rm -f "$error_file"
run "$fix1" /SILENT
[ "$rc" = 24 ] || fail "the patch applied again ended with $rc, expected 24"
[ "$(first_error_line)" = 'This update patch appears to already be installed.' ] ||
  fail "silent error file: $(first_error_line)"
echo "the same patch again: exit 24"

# ---- The second patch in its window.
caption='Patch Box Fix 2'
cd "$fix2"
start_bg "$fix2/Setup.exe" </dev/null
pid=$!
cd - >/dev/null
driver wait "$caption" 60000 || fail "no patch window"
texts=$(driver texts "$caption" | tr -d '\r')
for text in 'Description' 'Adds the extra file.' \
  "Click 'Next' to apply this patch to Patch Box 1.0. This update can be removed later if you so choose." 'Next >'; do
  grep -qF "$text" <<<"$texts" || fail "the patch window lacks \"$text\": $texts"
done
driver screenshot "$caption" "$(winpath "$QEL_ARTIFACTS/patch-window.png")" >/dev/null ||
  fail "no picture of the patch window"
driver click "$caption" 'Next >'
licence='Patch Box Fix 2 License Agreement'
driver wait "$licence" 30000 || fail "Next showed no licence"
driver screenshot "$licence" "$(winpath "$QEL_ARTIFACTS/patch-licence.png")" >/dev/null || true
driver click "$licence" 'Start Install' 2>/dev/null && fail "Start Install was not locked before the agreement"
driver click "$licence" 'I have read this, understand it, and agree to it'
driver click "$licence" 'Start Install'
driver wait Notice 120000 || fail "no message at the end of the patch"
grep -qF 'The update patch was installed successfully.' <<<"$(driver texts Notice | tr -d '\r')" ||
  fail "the final message: $(driver texts Notice)"
driver screenshot Notice "$(winpath "$QEL_ARTIFACTS/patch-installed.png")" >/dev/null || true
driver click Notice OK
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 0 ] || fail "the patch window's run ended with $rc"
[ -f "$program/extra.txt" ] || fail "the second patch added no extra.txt"
[ "$(value 'Patch Box Fix 2' DisplayName)" = 'Patch Box 1.0 - Update: Patch Box Fix 2' ] ||
  fail "the second patch's entry: $(value 'Patch Box Fix 2' DisplayName)"
iconv -f windows-1252 -t UTF-8 "$program/QELun.dat" | tr -d '\r' | grep -qF 'QELun2.dat" /AUTO' ||
  fail "the product's uninstall data does not run the second patch's uninstall"
echo "patch window: Next, the licence agreed, the success message; the patch is applied"

# ---- The second patch removed on its own: its file goes, and the product's
# uninstall data no longer runs its uninstall.
run_quiet_uninstall() {
  local quiet
  quiet=$(value "$1" QuietUninstallString)
  [[ $quiet == *' /AUTO' ]] || fail "$1's QuietUninstallString: $quiet"
  winerun "$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")" "$(sed -E 's/^"[^"]*" "([^"]*)".*/\1/' <<<"$quiet")" /AUTO \
    </dev/null
}
rc=0
run_quiet_uninstall 'Patch Box Fix 2' || rc=$?
[ "$rc" = 0 ] || fail "the second patch's uninstall ended with $rc"
[ ! -e "$program/extra.txt" ] || fail "the second patch's uninstall left extra.txt"
[ -z "$(value 'Patch Box Fix 2' DisplayName)" ] || fail "the second patch's entry is still there"
iconv -f windows-1252 -t UTF-8 "$program/QELun.dat" | tr -d '\r' >"$QEL_ARTIFACTS/product-QELun-after-fix2.txt"
grep -qF 'QELun2.dat' "$QEL_ARTIFACTS/product-QELun-after-fix2.txt" &&
  fail "the product's uninstall data still runs the second patch's uninstall"
grep -qF 'QELun1.dat" /AUTO' "$QEL_ARTIFACTS/product-QELun-after-fix2.txt" ||
  fail "the product's uninstall data lost the first patch's line"
[ "$(tr -d '\r' <"$program/tool.txt")" = 'tool 1.0.1' ] || fail "the first patch's tool.txt went with the second"
echo "second patch uninstalled alone: its file and entry gone, its line out of the product's uninstall data"

# ---- The product's uninstall takes the first patch with it.
rc=0
uninstall_product || rc=$?
[ "$rc" = 0 ] || fail "the product's uninstall ended with $rc"
[ ! -e "$program" ] || fail "the uninstall left $(cd "$program" && find . | tr '\n' ' ')"
[ "$(snapshot)" = "$before" ] || fail "the uninstall left: $(diff <(echo "$before") <(snapshot))"
echo "uninstall: the product and its patch are gone"
echo "patch install check passed"
