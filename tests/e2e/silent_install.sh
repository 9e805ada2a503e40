#!/usr/bin/env bash
# A silent installation as a deployment tool runs it: the product's files,
# tree and wildcard items land in the chosen folder, the uninstaller is
# placed, the log is kept there; a fatal item error puts the computer back
# exactly as it was (exit code 3 and the silent error file).
#   silent_install.sh <Setup.exe> <stand-in uninstaller.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
uninstaller=$2
fixture=$QEL_SOURCE_DIR/tests/fixtures/install/basic

# stage <name> <definition file>: Setup.exe with the definition and payload
# beside it, and a stand-in uninstaller (until Setup carries the real one).
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  cp "$2" "$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  cp -r "$fixture/payload/." "$dist/"
  cp "$setup" "$dist/Setup.exe"
  cp "$uninstaller" "$dist/QELUninstaller.exe"
  printf '%s' "$dist"
}

unix() { winerun winepath -u "$1" | tr -d '\r'; }
temp=$(unix "$(winerun cmd /c 'echo %TEMP%' | tr -d '\r')")
error_file=$temp/qelreturnerror.dat

# A snapshot of a folder: every path with its content's checksum.
snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec md5sum {} + | sort); }

# ---- The install
folder='C:\Program Files\Basic Box'
target=$(unix "$folder")
dist=$(stage basic "$fixture/QELset.dat")
rc=0
# Unquoted, "/D=" runs to the end of the command line (the words are passed
# apart so that nothing quotes them on the way).
# shellcheck disable=SC2086
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$folder) || rc=$?
[ "$rc" = 0 ] || fail "silent install ended with $rc"
for f in bin/tool.txt data/a.txt data/deep/b.txt flat/a.txt Uninstall-BasicBox.exe; do
  [ -f "$target/$f" ] || fail "$f was not installed"
done
[ ! -e "$target/flat/deep" ] || fail "a non-recursive wildcard item copied a subfolder"
cmp -s "$fixture/payload/data/deep/b.txt" "$target/data/deep/b.txt" || fail "data/deep/b.txt differs from the payload"
log=$target/QELLastInstallLog.txt
[ -f "$log" ] || fail "no install log kept in the install folder"
text=$(iconv -f windows-1252 -t UTF-8 "$log" | tr -d '\r')
printf '%s\n' "$text" >"$QEL_ARTIFACTS/silent-install-log.txt"
for line in ' - BEGIN Program Installation' ' - BEGIN Copying Files' ' - END Copying Files' \
  ' - END Program Installation' '**PROGRAM INSTALLATION COMPLETE!**'; do
  grep -qF -- "$line" <<<"$text" || fail "the log lacks '$line'"
done
patches=$(iconv -f windows-1252 -t UTF-8 "$target/qelpatch.dat" | tr -d '\r')
[ "$patches" = $'Basic Fix 1/*\\\nBasic Fix 2/*\\' ] || fail "qelpatch.dat: $patches"
[ ! -e "$temp/S-Uninstall-BasicBox.exe" ] || fail "the staged uninstaller was left in the temp folder"
echo "silent install: files, tree, wildcard, uninstaller and log in place"

# ---- Files of the product already in a folder named after it (but no
# installation's data there): the files it replaces are backed up first.
# (A product of its own name: Basic Box is installed already.)
folder3='C:\Program Files\Basic Box Copy'
target3=$(unix "$folder3")
mkdir -p "$target3/bin"
printf 'changed by the user\r\n' >"$target3/bin/tool.txt"
sed 's/NAME:Basic Box/NAME:Basic Box Copy/' "$fixture/QELset.dat" >"$QEL_ARTIFACTS/copy.dat"
first_dist=$dist
dist=$(stage copy "$QEL_ARTIFACTS/copy.dat")
rc=0
# shellcheck disable=SC2086
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$folder3) || rc=$?
[ "$rc" = 0 ] || fail "the install over existing files ended with $rc"
cmp -s "$fixture/payload/tool.txt" "$target3/bin/tool.txt" || fail "bin/tool.txt was not replaced"
backup=$target3/OverwriteFileBackups/1
[ "$(tr -d '\r' <"$backup/tool.txt")" = 'changed by the user' ] || fail "no backup of the replaced bin/tool.txt"
index=$(iconv -f windows-1252 -t UTF-8 "$backup/ovindex.dat" | tr -d '\r')
grep -qxF 'tool.txt<TO>C:\Program Files\Basic Box Copy\bin\tool.txt' <<<"$index" || fail "backup index: $index"
echo "install over existing files: replaced files backed up with their index"

# ---- Installed again into a folder that holds an installation: refused.
dist=$first_dist
rm -f "$error_file"
rc=0
# shellcheck disable=SC2086
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$folder) || rc=$?
[ "$rc" = 12 ] || fail "an install over an installed product ended with $rc, expected 12 (the same version)"
echo "install over an installed product: the same version found, refused (12)"

# ---- A fatal item error: everything the run did is taken back.
folder2='C:\Program Files\Broken Box'
target2=$(unix "$folder2")
mkdir -p "$target2/bin"
printf 'mine\r\n' >"$target2/user-notes.txt"
printf 'my own tool\r\n' >"$target2/bin/tool.txt"  # replaced, then put back
before=$(snapshot "$target2")
sed 's/^<\/INSTALL>/missing.txt <TO> <PROGRAMFOLDER>\\missing.txt\r\n<\/INSTALL>/' "$fixture/QELset.dat" |
  sed 's/NAME:Basic Box/NAME:Broken Box/' >"$QEL_ARTIFACTS/broken.dat"
dist=$(stage broken "$QEL_ARTIFACTS/broken.dat")
rm -f "$error_file"
rc=0
# shellcheck disable=SC2086
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$folder2) || rc=$?
[ "$rc" = 3 ] || fail "a fatal item error ended with $rc, expected 3"
after=$(snapshot "$target2")
[ "$after" = "$before" ] || fail "the failed install left changes: $(diff <(echo "$before") <(echo "$after"))"
first=$(iconv -f UTF-16 -t UTF-8 "$error_file" | tr -d '\r' | sed -n 1p)
[ "$first" = 'An error occurred while trying to install.' ] || fail "silent error file: $first"
echo "fatal item error: exit 3, the computer as before"
echo "silent install check passed"
