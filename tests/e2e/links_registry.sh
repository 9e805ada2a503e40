#!/usr/bin/env bash
# Shortcuts and registry statements, installed and uninstalled. A fixture
# product installed silently makes shortcuts on the user's desktop (one
# whose name the user already has), in the user's Programs menu (two, so in
# a group of the product's name, one of them starting the uninstaller), in
# a subfolder of the common Programs menu, and a web link; its registry
# statements write an expandable string, a DWORD in the 64-bit view, a
# value read from an installed file, replace a value of the user's and
# delete a multi-string value. lnkinfo reads every shortcut back. The
# uninstall brings the shortcut folders and both registry views back to
# what they were.
#   links_registry.sh <Setup.exe> <exit_with.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 tool=$2
fixture=$QEL_SOURCE_DIR/tests/fixtures/install/links
program_folder='C:\Program Files\Link Box'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
env_folder() { unix "$(winerun cmd /c "echo %$1%" </dev/null | tr -d '\r')"; }
program=$(unix "$program_folder")
desktop="$(env_folder USERPROFILE)/Desktop"
user_programs="$(env_folder APPDATA)/Microsoft/Windows/Start Menu/Programs"
common_programs="$(env_folder ProgramData)/Microsoft/Windows/Start Menu/Programs"
[ -d "$desktop" ] && [ ! -L "$desktop" ] || fail "the prefix's desktop is not a folder of its own: $desktop"

dist=$QEL_ARTIFACTS/link-box
rm -rf "$dist"
mkdir -p "$dist"
cp "$fixture/QELset.dat" "$dist/QELset.dat"
: >"$dist/bp-qelsetflag.dat"
cp -r "$fixture/payload/." "$dist/"
cp "$tool" "$dist/tool.exe"
cp "$setup" "$dist/Setup.exe"

# Every folder and file below the shortcut folders and the program folder.
files() {
  local root
  for root in "$desktop" "$user_programs" "$common_programs" "$(dirname "$program")"; do
    (cd "$root" && find . -printf "$root %y %p\n" | sort && find . -type f -exec md5sum {} + | sort)
  done
}
registry() {
  local key view
  for key in 'HKLM\SOFTWARE\Link Box' 'HKLM\SOFTWARE\Link Shared' 'HKCU\Software\Link Prefs' \
    'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL' 'HKCR\.lbx' 'HKCR\filelbx' 'HKCR\.exe' \
    'HKCR\fileexe'; do
    for view in 32 64; do
      winerun reg query "$key" /s "/reg:$view" </dev/null 2>/dev/null | tr -d '\r' |
        awk -v view="$view" '/^HKEY_/ { key = $0; next } /^    / { print view " " key " |" $0 }' || true
    done
  done
}
snapshot() { files; registry; }
# reg_value <key> <name> <32|64>: "TYPE data" of one value.
reg_value() {
  winerun reg query "$1" /v "$2" "/reg:$3" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $2 *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p"
}

# lnk <file> <field>: a field of the shortcut as lnkinfo reads it.
lnk() {
  lnkinfo "$1" | sed -n "s/^[[:space:]]*$2[[:space:]]*: //p" | head -n1
}
# show_command <file>: the header's ShowCommand (offset 0x3C of the Shell
# Link format). lnkinfo 20181227 prints 0 for it whatever the file holds.
show_command() { od -An -tu4 -j60 -N4 "$1" | tr -d ' '; }
# expect_lnk <file> <field> <value>
expect_lnk() {
  [ -f "$1" ] || fail "no shortcut $1"
  local got
  got=$(lnk "$1" "$2")
  [ "$got" = "$3" ] || fail "$(basename "$1"): $2 is '$got', expected '$3'"
}

# What the user had: a shortcut named like one of the product's, a value the
# product replaces and a multi-string value it deletes.
printf 'a shortcut of the user' >"$desktop/Manual.lnk"
winerun reg add 'HKCU\Software\Link Prefs' /v Theme /d light /f </dev/null >/dev/null
winerun reg add 'HKLM\SOFTWARE\Link Shared' /v Old /t REG_MULTI_SZ /d 'one\0two' /reg:64 /f </dev/null >/dev/null
winerun reg add 'HKLM\SOFTWARE\Link Shared' /v Stays /d yes /reg:64 /f </dev/null >/dev/null
before=$(snapshot)

rc=0
# shellcheck disable=SC2086 # /D= takes the rest of the command line, unquoted
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT /D=$program_folder </dev/null) || rc=$?
[ "$rc" = 0 ] || fail "the silent install ended with $rc"
cp "$program/QELun.dat" "$QEL_ARTIFACTS/links-QELun.dat" 2>/dev/null || true

# ---- The shortcuts, read back by lnkinfo.
tool_path="$program_folder\\tool.exe"
cp "$desktop"/*.lnk "$QEL_ARTIFACTS/" 2>/dev/null || true
lnkinfo "$desktop/Link Box.lnk" >"$QEL_ARTIFACTS/link-box.lnkinfo.txt" || fail "lnkinfo cannot read Link Box.lnk"
expect_lnk "$desktop/Link Box.lnk" 'Local path' "$tool_path"
expect_lnk "$desktop/Link Box.lnk" 'Command line arguments' '/start "two words"'
expect_lnk "$desktop/Link Box.lnk" 'Working directory' "$program_folder"
expect_lnk "$desktop/Link Box.lnk" 'Icon location' "$tool_path"
expect_lnk "$desktop/Link Box.lnk" 'Description' 'Link Box'
[ "$(show_command "$desktop/Link Box.lnk")" = 3 ] || fail "Link Box.lnk does not start maximized"
# The user's Manual.lnk stays; the product's takes the next name.
[ "$(cat "$desktop/Manual.lnk")" = 'a shortcut of the user' ] || fail "the user's Manual.lnk was changed"
expect_lnk "$desktop/Manual (2).lnk" 'Local path' "$tool_path"
[ "$(show_command "$desktop/Manual (2).lnk")" = 7 ] || fail "Manual (2).lnk does not start minimized"
expect_lnk "$desktop/Manual (2).lnk" 'Description' 'Manual (2)'
# Two links in the user's Programs menu: a group named after the product.
expect_lnk "$user_programs/Link Box/Link Box.lnk" 'Local path' "$tool_path"
uninstall_link="$user_programs/Link Box/Uninstall Link Box.lnk"
expect_lnk "$uninstall_link" 'Local path' "$program_folder\\Uninstall-LinkBox.exe"
expect_lnk "$uninstall_link" 'Command line arguments' "\"$program_folder\\QELun.dat\""
expect_lnk "$uninstall_link" 'Icon location' "$program_folder\\Uninstall-LinkBox.exe"
expect_lnk "$common_programs/Link Box Tools/Link Box Version.lnk" 'Local path' "$program_folder\\version.txt"
url=$(iconv -f windows-1252 -t UTF-8 "$desktop/Link Box Website.url" | tr -d '\r')
[ "$url" = $'[InternetShortcut]\nURL=https://example.com/linkbox' ] || fail "the web link holds: $url"
echo "shortcuts: targets, arguments, folders, icons and show commands as defined"

# ---- The registry statements.
[ "$(reg_value 'HKLM\SOFTWARE\Link Box' Home 32)" = 'REG_EXPAND_SZ %ProgramFiles%\Link Box' ] ||
  fail "Home: $(reg_value 'HKLM\SOFTWARE\Link Box' Home 32)"
[ "$(reg_value 'HKLM\SOFTWARE\Link Box' Size 64)" = 'REG_DWORD 0x2a' ] ||
  fail "Size (64-bit view): $(reg_value 'HKLM\SOFTWARE\Link Box' Size 64)"
[ -z "$(reg_value 'HKLM\SOFTWARE\Link Box' Size 32)" ] || fail "Size landed in the 32-bit view"
[ "$(reg_value 'HKLM\SOFTWARE\Link Box' Build 32)" = 'REG_SZ 1.0.7' ] ||
  fail "Build (from version.txt): $(reg_value 'HKLM\SOFTWARE\Link Box' Build 32)"
[ "$(reg_value 'HKCU\Software\Link Prefs' Theme 64)" = 'REG_SZ dark' ] || fail "Theme was not replaced"
[ -z "$(reg_value 'HKLM\SOFTWARE\Link Shared' Old 64)" ] || fail "Old was not deleted"
echo "registry: expandable string, DWORD in the 64-bit view, value from a file, replaced and deleted values"

# ---- The file association: .lbx opens with the tool; .exe is never taken over.
default_value() {
  winerun reg query "$1" /ve /reg:32 </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^    ([^)]*) *REG_SZ *//p'
}
[ "$(default_value 'HKCR\.lbx')" = filelbx ] || fail ".lbx names: $(default_value 'HKCR\.lbx')"
[ "$(default_value 'HKCR\filelbx\shell\open\command')" = "$program_folder\\tool.exe \"%1\"" ] ||
  fail "the open command: $(default_value 'HKCR\filelbx\shell\open\command')"
[ "$(default_value 'HKCR\filelbx\DefaultIcon')" = "$program_folder\\tool.exe,0" ] ||
  fail "the icon: $(default_value 'HKCR\filelbx\DefaultIcon')"
[ "$(default_value 'HKCR\.exe')" != fileexe ] || fail ".exe was taken over"
echo "file association: .lbx with its open command and icon; .exe left alone"

# ---- Uninstall with the entry's quiet command: everything as before.
quiet=$(reg_value 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Link Box 1.0' QuietUninstallString 32 |
  sed 's/^REG_SZ //')
uninstaller=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")
definition=$(sed -E 's/^"[^"]*" "([^"]*)".*/\1/' <<<"$quiet")
rc=0
winerun "$uninstaller" "$definition" /AUTO </dev/null || rc=$?
[ "$rc" = 0 ] || fail "the uninstall ended with $rc"
[ "$(reg_value 'HKLM\SOFTWARE\Link Shared' Old 64)" = 'REG_MULTI_SZ one\0two' ] ||
  fail "Old came back as: $(reg_value 'HKLM\SOFTWARE\Link Shared' Old 64)"
[ ! -e "$program" ] || fail "the program folder is left, holding: $(ls -A "$program")"
after=$(snapshot)
[ "$after" = "$before" ] || fail "the uninstall left changes: $(diff <(echo "$before") <(echo "$after"))"
echo "uninstalled: shortcut folders and both registry views as before"
echo "links and registry check passed"
