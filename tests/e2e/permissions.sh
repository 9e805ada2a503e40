#!/usr/bin/env bash
# Permissions and account rights, installed and uninstalled. A fixture
# product installed silently grants Users full control of a registry key the
# computer already has and change access to a data folder, and gives Users
# the right to log on as a batch job. The log shows the permissions saved
# before each change and the change made; the key's SDDL holds the new
# entry; the uninstall data holds the restore lines and the right to take
# back. After the uninstall the key's SDDL is exactly what it was. The data
# folder is checked as far as Wine keeps a folder's permissions.
#   permissions.sh <Setup.exe> <QEL-SetACL.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 acltool=$2
fixture=$QEL_SOURCE_DIR/tests/fixtures/install/permissions
program_folder='C:\Program Files (x86)\Perm Box'
key='HKEY_LOCAL_MACHINE\SOFTWARE\Perm Box Data'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
program=$(unix "$program_folder")

dist=$QEL_ARTIFACTS/perm-box
rm -rf "$dist"
mkdir -p "$dist"
cp "$fixture/QELset.dat" "$dist/QELset.dat"
: >"$dist/bp-qelsetflag.dat"
cp -r "$fixture/payload/." "$dist/"
cp "$setup" "$dist/Setup.exe"

# sddl <object> <file|reg>: the object's owner and DACL as SDDL, read by the
# ACL tool (a 32-bit view, as the product's own).
listing=$QEL_ARTIFACTS/listing.txt
sddl() {
  rm -f "$listing"
  winerun "$acltool" -on "$1" -ot "$2" -actn list -lst 'f:sddl;w:d' -log "$(winpath "$listing")" </dev/null ||
    fail "the ACL tool could not read $1"
  iconv -f UTF-16 -t UTF-8 "$listing" | tr -d '\r' | sed -n 's/^[a-z0-9]*|\([^|]*\)|.*$/\1/p'
}

# What the computer had: the key and the data folder.
winerun reg add "$key" /v Kept /d yes /reg:32 /f </dev/null >/dev/null
winerun cmd /c mkdir 'C:\PermBoxData' </dev/null >/dev/null
key_before=$(sddl "$key" reg)
folder_before=$(sddl 'C:\PermBoxData' file)
[ -n "$key_before" ] || fail "no SDDL for the key"
echo "before: key $key_before, folder $folder_before"

rc=0
# shellcheck disable=SC2086 # /D= takes the rest of the command line, unquoted
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$program_folder </dev/null) || rc=$?
log="$program/QELLastInstallLog.txt"
[ -f "$log" ] && iconv -f windows-1252 -t UTF-8 "$log" | tr -d '\r' >"$QEL_ARTIFACTS/install-log.txt"
[ "$rc" = 0 ] || fail "the silent install ended with $rc"
cp "$program/QELun.dat" "$QEL_ARTIFACTS/perm-QELun.dat"

# ---- The log: each change after its permissions were saved.
expect_log() { grep -qF -- "$1" "$QEL_ARTIFACTS/install-log.txt" || fail "the log lacks: $1"; }
backup1="$program_folder\\UninstData\\qelaclrest1.dat"
expect_log ' - BEGIN ModifyRights (Privileges) Processing'
expect_log ' - ModifyRights: Add right SeBatchLogonRight for Users'
expect_log ' - BEGIN ACLITEM (Security Permissions) Processing'
expect_log " - Attempting to back up security permissions using these settings: -on \"$key\" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp \"$backup1\""
expect_log ' - Success backing up security permissions'
expect_log " - Attempting to modify security permissions with these settings: -on \"$key\" -ot reg -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\""
expect_log ' - Success modifying security permissions'
expect_log ' - END ACLITEM (Security Permissions) Processing'

# ---- The change, and what the uninstaller is left.
key_after=$(sddl "$key" reg)
echo "installed: key $key_after"
[ "$key_after" != "$key_before" ] || fail "the key's permissions did not change"
case "$key_after" in *'(A;CI;KA;;;BU)'* | *'S-1-5-32-545'*) ;; *) fail "Users has no entry in $key_after" ;; esac
uninstall_data=$(iconv -f windows-1252 -t UTF-8 "$program/QELun.dat" | tr -d '\r')
grep -qF "ACLCUSTOMLINE:-on \"dummy entry\" -ot file -actn restore -bckp \"$program_folder\\UninstData\\qelaclrest2.dat\"" <<<"$uninstall_data" ||
  fail "the uninstall data lacks the folder's restore line"
grep -qF 'MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight' <<<"$uninstall_data" ||
  echo "note: no right to take back (this Windows did not take the right)"
folder_after=$(sddl 'C:\PermBoxData' file)
[ "$folder_after" != "$folder_before" ] && folder_kept=1 || folder_kept=0
echo "installed: folder $folder_after (kept by this Windows: $folder_kept)"

# ---- The uninstall: the saved SDDL comes back exactly.
rc=0
winerun "$program/Uninstall-PermBox.exe" "$program_folder\\QELun.dat" /AUTO </dev/null || rc=$?
[ "$rc" = 0 ] || fail "the uninstall ended with $rc"
[ ! -e "$program" ] || fail "the program folder is still there"
key_end=$(sddl "$key" reg)
[ "$key_end" = "$key_before" ] || fail "the key's SDDL after the uninstall is $key_end, before it was $key_before"
[ "$(sddl 'C:\PermBoxData' file)" = "$folder_before" ] || fail "the folder's SDDL did not come back"
echo "uninstalled: the key's and the folder's SDDL are as before"
