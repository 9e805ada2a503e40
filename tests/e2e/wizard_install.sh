#!/usr/bin/env bash
# Interactive installs through the wizard, clicked as a user would:
#  - the example product: Next on the folder screen installs, the finish
#    screen's OK ends with 0 (the readme box unticked), the product is there;
#  - Cancel on the first screen ends with 22 and installs nothing;
#  - a product with a licence (WIZARD3): Next stays locked until "agree",
#    Back returns to the folder screen and the licence starts at "disagree"
#    again; agreed, it installs with its desktop shortcut (the box ticked by
#    default), and OK opens its program (that box ticked too);
#    Alt+F11 on the first screen asks for a
#    restore point (overriding /SRN);
# Screenshots of every screen are kept.
#  - Cancel while the files are copied puts the computer back (exit 22);
#  - Cancel while a program of the product runs, after the uninstall data
#    is written, removes the product with its uninstaller (exit 22);
#  - the folder changed through "Change" to Program Files itself, which gets
#    the product's subfolder;
#  - a passive run shows the "Installing" notice and ends by itself.
#   wizard_install.sh <Setup.exe> <qel_hold_file.exe> <qel_exit_with.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 holder=$2 tool=$3
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }

# stage <name> <definition folder>: a distribution folder with the
# definition and its files beside Setup.exe.
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  cp -r "$2/." "$dist/"
  [ -d "$dist/payload" ] && cp -r "$dist/payload/." "$dist/" && rm -r "$dist/payload"
  : >"$dist/bp-qelsetflag.dat"
  cp "$setup" "$dist/Setup.exe"
  printf '%s' "$dist"
}

# product <name> <definition line>...: a distribution folder of that name
# with the definition lines (CR LF), a readme.txt, the flag file and
# Setup.exe; its path in $dist.
product() {
  dist=$QEL_ARTIFACTS/$1
  shift
  rm -rf "$dist"
  mkdir -p "$dist"
  printf '%s\r\n' "$@" >"$dist/QELset.dat"
  printf 'readme\r\n' >"$dist/readme.txt"
  : >"$dist/bp-qelsetflag.dat"
  cp "$setup" "$dist/Setup.exe"
}

# start_setup <dist> [switches]: Setup started interactively in its folder;
# its pid in $pid.
start_setup() {
  cd "$1"
  start_bg "$1/Setup.exe" "${@:2}" </dev/null
  pid=$!
  cd - >/dev/null
}
# texts_of <caption>: the window's control texts, one per line.
texts_of() { driver texts "$1" | tr -d '\r'; }
shows() { grep -qF "$2" <<<"$(texts_of "$1")" || fail "\"$1\" does not show \"$2\": $(texts_of "$1")"; }
# wait_for_text <caption> <text>: up to 60 s.
wait_for_text() {
  for _ in $(seq 300); do
    grep -qF "$2" <<<"$(texts_of "$1" 2>/dev/null)" && return 0
    sleep 0.2
  done
  fail "\"$1\" never showed \"$2\": $(texts_of "$1")"
}
finish() {
  local rc=0 waited=0
  # Before the wrapper's own limit: what is on the screen tells why it hangs.
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "Setup still runs after $waited s; the windows on the screen:"
    driver windows || true
  fi
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = "$1" ] || fail "Setup ended with $rc, expected $1"
}

# ---- The example product: Next, then OK.
caption='Hello Example Install'
dist=$(stage hello "$QEL_SOURCE_DIR/examples/hello")
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard1-folder.png" || true
shows "$caption" 'Welcome to the install wizard for Hello Example 1.0'
shows "$caption" 'This will install Hello Example on your computer in the following folder:'
shows "$caption" 'Hello Example 1.0'
driver click "$caption" 'Next >'
wait_for_text "$caption" 'Hello Example 1.0 has been successfully installed on your computer!'
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard1-finished.png" || true
driver click "$caption" 'Open the README file when you click OK'  # untick: no notepad
driver click "$caption" 'OK'
finish 0
location=$(winerun reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Hello Example 1.0' \
  /v InstallLocation /reg:32 </dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ -n "$location" ] || fail "no installed-programs entry"
[ -f "$(unix "$location")/readme.txt" ] || fail "readme.txt is not in $location"
# It goes again: the checks after this one would find it installed.
quiet=$(winerun reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Hello Example 1.0' \
  /v QuietUninstallString /reg:32 </dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[[ $quiet =~ ^\"([^\"]*)\"\ \"([^\"]*)\"\ /AUTO$ ]] || fail "QuietUninstallString: $quiet"
winerun "$(unix "${BASH_REMATCH[1]}")" "${BASH_REMATCH[2]}" /AUTO </dev/null || fail "the quiet uninstall failed"
[ ! -e "$(unix "$location")/readme.txt" ] || fail "the uninstall left readme.txt"
echo "example product: installed through the wizard"

# ---- Cancel on the first screen.
caption='Wizard Box Install'
dist=$(stage wizard-box "$QEL_SOURCE_DIR/tests/fixtures/install/wizard")
cp "$tool" "$dist/tool.exe"
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Cancel'
finish 22
winerun reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Wizard Box 1.0' /reg:32 </dev/null \
  >/dev/null 2>&1 && fail "a cancelled wizard registered the product"
echo "cancel before installing: exit 22, nothing installed"

# ---- The licence: locked until agreed; Back and forth. Alt+F11 first asks
# for a restore point, which /SRN had switched off.
start_setup "$dist" /SRN
driver wait "$caption" 60000 || fail "no wizard"
driver altkey "$caption" F11
driver wait Information 30000 || fail "Alt+F11 showed nothing"
shows Information 'An attempt will be made to create a System Restore point prior to install, but note'
driver click Information OK
driver click "$caption" 'Next'
wait_for_text "$caption" 'These are the terms of the Wizard Box.'
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard3-licence.png" || true
shows "$caption" 'License Agreement'
driver click "$caption" 'Next' 2>/dev/null && fail "Next was not locked on the licence screen"
driver click "$caption" 'I have read this, understand it, and agree to it'
sleep 0.3
driver click "$caption" 'Back'
wait_for_text "$caption" 'Welcome to the install wizard for Wizard Box'
driver click "$caption" 'Next'
wait_for_text "$caption" 'These are the terms of the Wizard Box.'
driver click "$caption" 'Next' 2>/dev/null && fail "Back left the licence agreed"
driver click "$caption" 'I have read this, understand it, and agree to it'
sleep 0.3
driver click "$caption" 'Next'
wait_for_text "$caption" 'Wizard Box 1.0 has been successfully installed on your computer!'
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard3-finished.png" || true
shows "$caption" 'Open the Wizard Box program when you click OK'
opened=$(unix 'C:\opened.txt')
rm -f "$opened"
driver click "$caption" 'OK'
finish 0
for _ in $(seq 100); do
  [ -f "$opened" ] && break
  sleep 0.2
done
[ -f "$opened" ] || fail "the ticked \"open the program\" box started nothing"
# The Desktop box, ticked by the definition's default, let its shortcut be made.
desktop_link=$(unix "$(winerun cmd /c 'echo %USERPROFILE%' </dev/null | tr -d '\r')")/Desktop/Wizard\ Box.lnk
[ -f "$desktop_link" ] || fail "the desktop shortcut of the ticked box is missing"
installed_log=$(unix 'C:\Program Files (x86)\Wizard Box 1.0\QELLastInstallLog.txt')
cp "$installed_log" "$QEL_ARTIFACTS/wizard-box-log.txt" || true
grep -aq 'Create Restore Point: Installed Wizard Box 1.0' "$installed_log" || fail "Alt+F11 asked for no restore point: $QEL_ARTIFACTS/wizard-box-log.txt"
echo "licence: Next locked until agreed, Back returns, agreed it installs and opens its program; Alt+F11 asked for a restore point"

# answer_notice <text> <what went wrong>: the notice shows the text (within
# two minutes) and is answered with OK.
answer_notice() {
  driver wait Notice 120000 || fail "$2"
  shows Notice "$1"
  driver click Notice OK
}
# cancelled: the cancel's message is answered and Setup ends with 22.
cancelled() {
  answer_notice 'You have cancelled the installation. The program is not installed.' "no message after the cancel"
  finish 22
}
# as_before <what>: Program Files holds what it held before the cancels.
as_before() {
  [ "$(cd "$program_files" && find . | sort)" = "$before" ] ||
    fail "$1 left: $(diff <(echo "$before") <(cd "$program_files" && find . | sort))"
}
entry_exists() {
  winerun reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\'"$1" /reg:32 </dev/null >/dev/null 2>&1
}
program_files=$(unix 'C:\Program Files (x86)')
before=$(cd "$program_files" && find . | sort)

# ---- Cancel while copying: thousands of small files take a while.
caption='Many Box Install'
product many-box '<PROGRAMINFO>' 'NAME:Many Box' 'VERSION:1.0' '</PROGRAMINFO>' '<GUI>' 'GUITYPE:WIZARD1' '</GUI>' \
  '<INSTALL>' 'many\*.* <TO> <PROGRAMFOLDER>\many' '</INSTALL>'
mkdir -p "$dist/many"
for i in $(seq 6000); do printf 'file %s\r\n' "$i" >"$dist/many/f$i.txt"; done
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Next >'
wait_for_text "$caption" 'Installing Many Box.'
sleep 1
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard1-installing.png" || true
driver click "$caption" 'Cancel'
cancelled
as_before "the cancel"
entry_exists 'Many Box 1.0' && fail "the cancelled install left its entry"
echo "cancel while copying: exit 22, the computer as before"

# ---- Cancel while the product's program runs: the uninstaller removes it.
caption='Run Box Install'
product run-box '<PROGRAMINFO>' 'NAME:Run Box' 'VERSION:1.0' '</PROGRAMINFO>' '<GUI>' 'GUITYPE:WIZARD1' '</GUI>' \
  '<INSTALL>' 'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' '</INSTALL>' \
  '<RUNPROGRAMS>' 'hold.exe C:\windows\win.ini 60 read' '</RUNPROGRAMS>'
cp "$holder" "$dist/hold.exe"
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Next >'
for _ in $(seq 300); do
  [ -f "$program_files/Run Box 1.0/QELun.dat" ] && break
  sleep 0.2
done
[ -f "$program_files/Run Box 1.0/QELun.dat" ] || fail "the uninstall data was never written"
entry_exists 'Run Box 1.0' || fail "no entry while the program runs"
sleep 1
driver click "$caption" 'Cancel'
cancelled
as_before "the uninstaller"
entry_exists 'Run Box 1.0' && fail "the uninstaller left the entry"
echo "cancel after the uninstall data: the uninstaller removed the product, exit 22"

# ---- The folder changed through "Change": the browser starts at Program
# Files, and Program Files itself gets the product's subfolder. (Wine's
# browser ignores a typed path, so a new folder typed there, with the
# folder-creation question, is covered by the unit tests.)
caption='Folder Box Install'
product folder-box '<PROGRAMINFO>' 'NAME:Folder Box' 'VERSION:1.0' '</PROGRAMINFO>' \
  '<INSTALL>' 'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' '</INSTALL>'
# change_folder <folder>: typed into the folder browser.
change_folder() {
  driver click "$caption" 'Change'
  driver wait 'Select Folder' 30000 || fail "Change opened no folder browser"
  driver screenshot 'Select Folder' "$QEL_ARTIFACTS/folder-browser.png" || true
  driver type 'Select Folder' "$1"
  driver click 'Select Folder' 'OK'
}
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
change_folder 'C:\Program Files (x86)'
wait_for_text "$caption" 'C:\Program Files (x86)'
driver click "$caption" 'Next >'
wait_for_text "$caption" 'Folder Box 1.0 has been successfully installed on your computer!'
driver click "$caption" 'OK'
finish 0
[ -f "$program_files/Folder Box 1.0/readme.txt" ] || fail "Program Files chosen directly got no product subfolder"
echo "Change: Program Files itself gets the product's subfolder"

# ---- Installing into the folder of an installed product is refused (text
# 36): the wizard returns to its first screen with the definition read
# again, so that the next folder gets the files (a new folder made in the
# browser). Another product, whose first folder is Folder Box's: the same
# product would be found installed before the wizard shows.
caption='Folder Box Two Install'
product folder-box-two '<PROGRAMINFO>' 'NAME:Folder Box Two' 'VERSION:1.0' 'INITIALFOLDER:Folder Box 1.0' \
  '</PROGRAMINFO>' '<INSTALL>' 'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' '</INSTALL>'
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Next >'
answer_notice 'already exist' "installing over the installed product was not refused"
wait_for_text "$caption" 'Welcome to the install wizard for Folder Box Two'
driver click "$caption" 'Change'
driver wait 'Select Folder' 30000 || fail "Change opened no folder browser"
driver click 'Select Folder' 'Make New Folder'
sleep 1
driver click 'Select Folder' 'OK'
wait_for_text "$caption" 'New Folder'
driver click "$caption" 'Next >'
wait_for_text "$caption" 'Folder Box Two 1.0 has been successfully installed on your computer!'
driver click "$caption" 'OK'
finish 0
[ -f "$program_files/New Folder/readme.txt" ] || fail "the second attempt did not install into the new folder"
echo "refused overwrite: back on the first screen, and the next folder gets the files"

# ---- A licence file that is not there ends Setup with 26 when its screen
# would show.
product licence-missing '<PROGRAMINFO>' 'NAME:Licence Box' 'VERSION:1.0' '</PROGRAMINFO>' \
  '<INSTALL>' 'readme.txt <TO> <PROGRAMFOLDER>\readme.txt' '</INSTALL>' \
  '<DISCLAIMER>' 'DEFAULT<USE>licence.txt' '</DISCLAIMER>'
start_setup "$dist"
driver wait 'Licence Box Install' 60000 || fail "no wizard"
driver click 'Licence Box Install' 'Next >'
answer_notice 'Error: The license/disclaimer file specified for this language cannot be found.' \
  "a missing licence file went unreported"
finish 26
echo "a missing licence file: its message and exit 26"

# ---- A passive run shows the "Installing" notice and ends by itself.
cd "$QEL_ARTIFACTS/many-box"
start_bg "$QEL_ARTIFACTS/many-box/Setup.exe" /PASSIVE </dev/null
pid=$!
cd - >/dev/null
driver wait 'Installing Many Box.' 60000 || fail "a passive run showed no notice"
driver screenshot 'Installing Many Box.' "$QEL_ARTIFACTS/passive-installing.png" || true
shows 'Installing Many Box.' 'Installing Many Box. Please wait...'
finish 0
entry_exists 'Many Box 1.0' || fail "the passive run installed nothing"
echo "passive run: the Installing notice, then the end by itself"
echo "wizard check passed"
