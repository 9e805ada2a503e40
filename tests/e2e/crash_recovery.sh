#!/usr/bin/env bash
# Setup and the uninstaller ended abruptly anywhere. Setup writes a journal
# record before each change it makes; the next Setup takes back what a run
# that died had changed. A fixture product (files in nested folders, a shared
# self-registering DLL, a file that replaces one of the user's, a registry
# key, a new, a replaced and a deleted value, a desktop shortcut, the
# uninstall data and the installed-programs entry) is installed silently and
#  - cut off right after each journal record in turn, until a run goes
#    through: the user's file survives; where the entry is made already, its
#    quiet command takes the run back; Setup run again takes it back (its log
#    says so, naming the journal), installs the product as a run never cut off
#    does, and the quiet uninstall leaves the computer as before. A run cut
#    off after its last record had committed: its installation stands;
#  - cut off in the middle of a record (a torn record), the same way;
#  - uninstalled, cut off after each change undone in turn: the uninstall
#    started again from the entry finishes, the computer as before;
#  - killed (SIGKILL) at a random moment while it copies a large payload,
#    after a second Setup started meanwhile has ended at once with 1618;
#  - run again over the installed product: it finds the same version and
#    ends with 12 before it changes anything; the installation stands, and
#    its uninstall removes it.
# Each crash point is checked apart: a failure is reported, the computer is
# put back by force and the next point runs; the script fails at the end.
# The torn records are a spread of the run's records; with
# QEL_FULL_CRASH_CAMPAIGN=1 every record is torn in turn.
#   crash_recovery.sh <Setup.exe> <self-registering DLL>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 dll=$2
campaign_start=$SECONDS
work=$QEL_ARTIFACTS

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
env_folder() { unix "$(winerun cmd /c "echo %$1%" </dev/null | tr -d '\r')"; }
drive_c=$(unix 'C:\')
program_folder='C:\Program Files\Crash Box'
program="$drive_c/Program Files/Crash Box"
notes="$drive_c/Crash Notes"
shared="$drive_c/Crash Shared"
desktop="$(env_folder USERPROFILE)/Desktop"
temp=$(env_folder TEMP)
error_file=$temp/qelreturnerror.dat
journal_folder='C:\ProgramData\QELSetup Journals'
journals="$(env_folder ProgramData)/QELSetup Journals"
entry_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Crash Box 1.0'
# A test crash point ends the process with 57005 (0xDEAD); Wine hands Linux
# an exit code's low byte.
crashed=$((57005 % 256))

# Wine's desktop process ends a few seconds after the last window closes and
# takes about ten seconds to start again; a DLL's (un)registration waits for
# it (its COM apartment makes a window) and gives up after ten. A window open
# for the whole campaign keeps the desktop up, as it always is on Windows.
holder=''
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true' EXIT
start_bg --timeout 3600 notepad </dev/null >/dev/null 2>&1
holder=$!

# ---- The product: Setup.exe beside its definition and payload.
# definition [INSTALL line...]: the definition, with extra items.
definition() {
  printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Crash Box' 'VERSION:1.0' '</PROGRAMINFO>' '<MISCELLANEOUS>' \
    '</MISCELLANEOUS>' '<INSTALL>' \
    'tool.txt <TO> <PROGRAMFOLDER>\bin\tool.txt' \
    'docs\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\docs' \
    'selfreg.dll <TO> C:\Crash Shared\selfreg.dll' \
    'readme.txt <TO> C:\Crash Notes\readme.txt <FLAGS>overwrite' \
    "$@" '</INSTALL>' '<LINKS>' \
    '<PROGRAMFOLDER>\bin\tool.txt <LOCATION> DesktopUser <NAME> Crash Box' '</LINKS>' '<REGISTRY>' \
    'CREATEKEY:HKEY_LOCAL_MACHINE\SOFTWARE\Crash Box\Settings\Cache' \
    'SETKEYVALUE:HKEY_LOCAL_MACHINE\SOFTWARE\Crash Box\Settings<VALUE>Folder<TO><PROGRAMFOLDER>' \
    'SETKEYVALUE:HKEY_CURRENT_USER\Software\Crash Prefs<VALUE>Theme<TO>dark' \
    'DELETEVALUE:HKEY_CURRENT_USER\Software\Crash Prefs<VALUE>Obsolete' '</REGISTRY>'
}
# stage <folder> [INSTALL line...]
stage() {
  local dist=$1
  shift
  rm -rf "$dist"
  mkdir -p "$dist/docs/guide"
  printf 'the tool\r\n' >"$dist/tool.txt"
  printf 'contents\r\n' >"$dist/docs/index.txt"
  printf 'getting started\r\n' >"$dist/docs/guide/intro.txt"
  printf "the product's readme\r\n" >"$dist/readme.txt"
  cp "$dll" "$dist/selfreg.dll"
  cp "$setup" "$dist/Setup.exe"
  : >"$dist/bp-qelsetflag.dat"
  definition "$@" >"$dist/QELset.dat"
}
dist=$work/crash-box
stage "$dist"
# The same product with two thousand files more, whose copy takes seconds.
big=$work/big-box
big_files=2000
stage "$big" 'big\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\big'
mkdir -p "$big/big"
head -c $((big_files * 16384)) /dev/urandom | split -b 16384 -d -a 4 - "$big/big/part"

# install [dist] [NAME=value]: a silent run into the program folder, with a
# test hook in its environment; its exit code in $rc.
install() {
  local attempt
  for attempt in 1 2; do
    rc=0
    rm -f "$error_file"
    # shellcheck disable=SC2086 # /D= takes the rest of the command line, unquoted
    env ${2:+"$2"} "$QEL_WINERUN" "${1:-$dist}/Setup.exe" /SILENT /D=$program_folder </dev/null >/dev/null 2>&1 ||
      rc=$?
    # 1: Setup could not read its definition and changed nothing. Seen once
    # under Wine right after an uninstall; said, and run once more.
    [ "$rc" = 1 ] && [ "$attempt" = 1 ] || break
    echo "NOTE: Setup could not read its definition ($(iconv -f UTF-16 -t UTF-8 "$error_file" 2>/dev/null |
      tr -d '\r' | tr '\n' ' ')); run once more"
  done
}
# uninstall <quiet command> [NAME=value]: the command as a deployment tool
# runs it, with a test hook in its environment; its exit code in $rc.
uninstall() {
  local program_file definition_file
  [[ $1 =~ ^\"([^\"]*)\"\ \"([^\"]*)\"\ /AUTO$ ]] || fail "not a quiet uninstall command: $1"
  program_file=${BASH_REMATCH[1]} definition_file=${BASH_REMATCH[2]}
  rc=0
  env ${2:+"$2"} "$QEL_WINERUN" "$program_file" "$definition_file" /AUTO </dev/null >/dev/null 2>&1 || rc=$?
}
# full_exit_code <Windows command line>: the whole exit code, in $rc, of a
# command run from a batch file that reports %ERRORLEVEL%.
full_exit_code() {
  printf '@%s\r\n@echo exit=%%ERRORLEVEL%%\r\n' "$1" >"$work/run.bat"
  winerun cmd /c "$(winpath "$work/run.bat")" </dev/null >"$work/run.out" 2>&1 || true
  rc=$(tr -d '\r' <"$work/run.out" | sed -n 's/^exit=//p')
  [ -n "$rc" ] || fail "no exit code from $1: $(cat "$work/run.out")"
}

# ---- What the computer looks like.
# Below the places the product touches: every folder and file, each file
# with its checksum (a shortcut with its target instead: its bytes hold the
# target's file times; the install log with none, it is new each run), and
# the journals on disk.
files() {
  local root
  for root in "$drive_c/Program Files" "$shared" "$notes" "$desktop"; do
    [ -e "$root" ] || { echo "absent: $root"; continue; }
    (cd "$root" && find . -printf "$root %y %p\n" | sort &&
      find . -type f ! -name '*.lnk' ! -name QELLastInstallLog.txt -exec md5sum {} + | sort &&
      find . -type f -name '*.lnk' | sort | while read -r link; do
        printf '%s %s -> %s\n' "$root" "$link" "$(lnkinfo "$link" | sed -n 's/^[[:space:]]*Local path[[:space:]]*: //p')"
      done)
  done
  for root in "$journals"/*.qeljournal; do [ ! -e "$root" ] || echo "journal: $root"; done
}
# The registry values the product touches, in the 32-bit view of a 32-bit
# product, with the product's own keys (which may be empty). The test DLL's
# "|com" value says how it was called and stays after it unregisters.
printf '%s\r\n' '@echo off' 'echo view 32' \
  'reg query "HKLM\SOFTWARE\Crash Box" /s /reg:32 2>nul' \
  "reg query \"$entry_key\" /s /reg:32 2>nul" \
  'reg query "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs" /v "C:\Crash Shared\selfreg.dll" /reg:32 2>nul' \
  'echo view user' 'reg query "HKCU\Software\Crash Prefs" /s 2>nul' \
  'reg query "HKCU\Software\QelSelfRegTest" /s 2>nul' >"$work/registry.bat"
registry() {
  winerun cmd /c "$(winpath "$work/registry.bat")" </dev/null 2>&1 | tr -d '\r' |
    awk '/^view / { view = $2; next }
         /^HKEY_/ { key = $0; if (key ~ /Crash/) print view " key " key; next }
         /^    / { print view " " key " |" $0 }' | grep -vF '|com' || true
}
# The registry is read by Wine programs meanwhile the files are listed.
snapshot() {
  registry >"$work/registry.txt" &
  local reading=$!
  files
  wait "$reading"
  cat "$work/registry.txt"
}
# The snapshot without the install log (a run cut off after its commit
# never moved it into the program folder) and the journals (one left shows
# after the uninstall).
installed_view() { snapshot | grep -vF -e QELLastInstallLog.txt -e 'journal: ' || true; }

# value <name>: a value of the installed-programs entry ("" without one).
value() {
  winerun reg query "$entry_key" /v "$1" /reg:32 </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p" || true
}

# The logs as text, and the last lines of one for a failure's message.
install_log() { iconv -f windows-1252 -t UTF-8 "$1" 2>/dev/null | tr -d '\r' || true; }
uninstall_log() { iconv -f UTF-16 -t UTF-8 "$temp/Uninstall Log-CrashBox.txt" 2>/dev/null | tr -d '\r' || true; }
last_lines() { tail -n 12 <<<"$1" | sed 's/^/  | /' | sed '1s/^/\n/'; }
# differences <from> <to>: the first lines that differ between two snapshots.
differences() { diff <(echo "$1") <(echo "$2") | grep '^[<>]' | head -n 16 | sed 's/^/  | /' | sed '1s/^/\n/'; }

# ---- The user's computer before the product.
user_readme=$work/user-readme.txt
printf "the user's own readme\r\n" >"$user_readme"
printf '%s\r\n' '@echo off' \
  'reg delete "HKLM\SOFTWARE\Crash Box" /f /reg:32 >nul 2>nul' \
  "reg delete \"$entry_key\" /f /reg:32 >nul 2>nul" \
  'reg delete "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs" /v "C:\Crash Shared\selfreg.dll" /f /reg:32 >nul 2>nul' \
  'reg delete "HKCU\Software\QelSelfRegTest" /v "C:\Crash Shared\selfreg.dll" /f >nul 2>nul' \
  'reg add "HKCU\Software\Crash Prefs" /v Theme /d light /f >nul' \
  'reg add "HKCU\Software\Crash Prefs" /v Obsolete /t REG_BINARY /d 00ff10 /f >nul' >"$work/user.bat"
# The user's readme and preferences, and nothing of the product.
user_state() {
  rm -rf "$program" "$shared" "$desktop/Crash Box.lnk" "$journals"/*.qeljournal 2>/dev/null || true
  mkdir -p "$notes"
  cp "$user_readme" "$notes/readme.txt"
  winerun cmd /c "$(winpath "$work/user.bat")" </dev/null >/dev/null 2>&1 || true
}
user_state
before=$(snapshot)

# as_before <label>: after an uninstall, the computer as before the install.
as_before() {
  local now
  now=$(snapshot)
  [ "$now" = "$before" ] || fail "$1: the computer differs from before the install:$(differences "$before" "$now")
  the uninstall's log:$(last_lines "$(uninstall_log)")"
}

# ---- Every crash point is checked apart.
failures=()
points=0
# put_back: after a failed check, the computer as before, by force.
put_back() {
  user_state
  [ "$(snapshot)" = "$before" ] || fail "the computer could not be put back after a failure; stopping"
}
# check <label> <function> [arguments]: a failure is reported, counted and
# put back after.
check() {
  local label=$1 status
  shift
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  set -e
  [ "$status" = 0 ] && return 0
  failures+=("$label")
  put_back
}
# record <message>: a failure seen between the checks.
record() {
  printf 'FAIL: %s\n' "$1" >&2
  failures+=("$1")
  put_back
}

# uninstall_to_before <label> [quiet command]: the quiet command of the
# installed-programs entry (read from the entry when not given) removes the
# product: the computer as before.
uninstall_to_before() {
  local quiet=${2:-} file
  [ -n "$quiet" ] || quiet=$(value QuietUninstallString)
  [ -n "$quiet" ] || fail "$1: there is no installed-programs entry to uninstall from"
  uninstall "$quiet"
  if [ "$rc" != 0 ]; then
    file=${quiet#\"}
    file=${file%%\"*}
    [ -f "$(unix "$file")" ] || fail "$1: the uninstall ended with $rc: $file, which the entry starts, is gone"
    fail "$1: the uninstall ended with $rc; its log:$(last_lines "$(uninstall_log)")"
  fi
  as_before "$1, uninstalled (exit 0)"
}

# ---- A run that is not cut off: what a complete installation is.
install
[ "$rc" = 0 ] || fail "the silent install ended with $rc:$(last_lines "$(install_log "$dist/Install Log-CrashBox.txt")")"
cmp -s "$dist/tool.txt" "$program/bin/tool.txt" || fail "bin/tool.txt was not installed"
for f in docs/index.txt docs/guide/intro.txt; do
  cmp -s "$dist/$f" "$program/$f" || fail "$f was not installed"
done
[ -f "$program/Uninstall-CrashBox.exe" ] || fail "the uninstaller was not installed"
[ -f "$program/QELun.dat" ] || fail "the uninstall data was not written"
cmp -s "$dll" "$shared/selfreg.dll" || fail "the shared DLL was not installed"
cmp -s "$dist/readme.txt" "$notes/readme.txt" || fail "the user's readme was not replaced"
cmp -s "$user_readme" "$program/OverwriteFileBackups/1/readme.txt" || fail "the user's readme was not backed up"
installed=$(installed_view)
for line in "$desktop ./Crash Box.lnk -> $program_folder\\bin\\tool.txt" \
  '32 key HKEY_LOCAL_MACHINE\SOFTWARE\Crash Box\Settings\Cache' \
  "32 HKEY_LOCAL_MACHINE\\SOFTWARE\\Crash Box\\Settings |    Folder    REG_SZ    $program_folder" \
  '32 HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs |    C:\Crash Shared\selfreg.dll    REG_DWORD    0x1' \
  'user HKEY_CURRENT_USER\Software\Crash Prefs |    Theme    REG_SZ    dark' \
  'user HKEY_CURRENT_USER\Software\QelSelfRegTest |    C:\Crash Shared\selfreg.dll    REG_SZ    registered'; do
  grep -qxF -- "$line" <<<"$installed" || fail "the installation lacks: $line"
done
grep -qF 'Obsolete' <<<"$installed" && fail "the value Obsolete was not deleted"
quiet_command="\"$program_folder\\Uninstall-CrashBox.exe\" \"$program_folder\\QELun.dat\" /AUTO"
[ "$(value QuietUninstallString)" = "$quiet_command" ] || fail "QuietUninstallString: $(value QuietUninstallString)"
uninstall "$quiet_command"
[ "$rc" = 0 ] || fail "the uninstall ended with $rc:$(last_lines "$(uninstall_log)")"
as_before "a whole installation"
echo "a run not cut off: the product installed completely; the uninstall puts the computer back"

# ---- What a crash leaves, and what the next run does.
# the_journal <label>: the Windows path of the one journal on disk.
the_journal() {
  local found=("$journals"/*.qeljournal)
  [ "${#found[@]}" = 1 ] && [ -f "${found[0]}" ] || fail "$1: not one journal on disk but: $(ls -A "$journals")"
  printf '%s\\%s' "$journal_folder" "$(basename "${found[0]}")"
}
# user_file_survives <label>: the user's readme is in its place or backed up.
user_file_survives() {
  local f
  for f in "$notes/readme.txt" "$program"/OverwriteFileBackups/*/readme.txt; do
    if [ -f "$f" ] && cmp -s "$f" "$user_readme"; then return 0; fi
  done
  fail "$1: the user's readme is neither in its place nor in a backup folder"
}
# recovered <label> <log text> <journal> <product> <records, or "" for any>:
# the log's header tells that the run of that journal was taken back;
# prints how many changes were.
recovered() {
  local line taken head="Taking back the installation of $4 that was ended before it was complete (journal $3, "
  line=$(grep -F "(journal $3, " <<<"$2" || true)
  [[ $line == "$head"*')' ]] && { [ -z "$5" ] || [ "$line" = "$head$5)" ]; } ||
    fail "$1: the log does not tell that the run of $3 was taken back:$(last_lines "$(head -n 8 <<<"$2")")"
  taken=$(sed -n 's/^\([0-9]*\) change(s) taken back$/\1/p' <<<"$2")
  [ -n "$taken" ] || fail "$1: the log does not say how many changes were taken back"
  echo "$taken"
}
# complete <label>: the product installed as a run never cut off installs it.
complete() {
  local now
  now=$(installed_view)
  [ "$now" = "$installed" ] || fail "$1: not installed as a run never cut off installs:$(differences "$installed" "$now")"
}
# taken_back <label> <journal> <product> <records>: Setup run again after a
# run was cut off (its exit code in $rc) took that run back and installed
# the product; its quiet uninstall puts the computer back.
taken_back() {
  local text taken
  [ "$rc" = 0 ] || fail "$1: Setup run again ended with $rc:$(last_lines \
    "$(install_log "$dist/Install Log-CrashBox.txt")")"
  text=$(install_log "$program/QELLastInstallLog.txt")
  taken=$(recovered "$1" "$text" "$2" "$3" "$4")
  complete "$1"
  uninstall_to_before "$1" "$quiet_command"
  echo "$1: $taken change(s) taken back, installed, uninstalled"
}

# from_entry <n>: Setup was cut off after record n with the installed-
# programs entry made already: its quiet command takes the run back.
from_entry() {
  local label="cut off after record $1, uninstalled from its entry"
  the_journal "$label" >/dev/null
  user_file_survives "$label"
  uninstall_to_before "$label"
  echo "$label: the run taken back"
}
# after_record <n>: Setup was cut off right after its n-th record.
after_record() {
  local n=$1 label="cut off after record $1" journal text
  journal=$(the_journal "$label")
  user_file_survives "$label"
  rm -f "$error_file"
  install
  if [ "$rc" = 12 ]; then
    # The same version stands: the run had committed. Its journal was
    # found committed and went; the refusal came before any log was made.
    [ ! -e "$journals/${journal##*\\}" ] ||
      fail "$label: Setup run again left the committed journal $journal"
    [ "$(iconv -f UTF-16 -t UTF-8 "$error_file" 2>/dev/null | tr -d '\r' | head -n 1)" = \
      'This appears to already have been installed on your computer.' ] ||
      fail "$label: Setup run again ended with 12 but its silent error file says: $(iconv -f UTF-16 -t UTF-8 \
        "$error_file" 2>&1)"
    complete "$label"
    : >"$work/committed-$n"
    uninstall_to_before "$label" "$quiet_command"
    echo "$label: the run had committed; its installation stands and uninstalls"
    return 0
  fi
  taken_back "$label" "$journal" "Crash Box 1.0 in $program_folder" "$n records"
}
# torn_record <n> <product>: Setup ended with its n-th record half written.
torn_record() {
  local label="torn record $1" journal
  journal=$(the_journal "$label")
  user_file_survives "$label"
  install
  taken_back "$label" "$journal" "$2" "$(($1 - 1)) records, the last one torn and ignored"
}
# after_undo <n>: the uninstall was cut off after its n-th change undone.
after_undo() {
  # What the entry starts now: a cut-off uninstall may have pointed it at
  # its stand-in.
  uninstall_to_before "uninstall cut off after change $1, started again from the entry"
  echo "uninstall cut off after change $1: started again from the entry, it finished"
}
# over_installed <n>: Setup run over the installed product was cut off
# after its n-th record.
over_installed() {
  local label="over the installed product, cut off after record $1"
  the_journal "$label" >/dev/null
  complete "$label"
  uninstall_to_before "$label"
  echo "$label: the installation stands, and its uninstall removed it"
}
# Setup is killed (SIGKILL) at a random moment while it copies the large
# payload, after a second Setup started meanwhile ended at once with 1618.
# Setup run again (without the large payload) takes the run back: any file
# of it left would show against the complete installation.
copied() { { find "$program/big" -type f 2>/dev/null || true; } | wc -l; }
end_started() {
  [ -z "$setup_pid" ] || kill -9 "$setup_pid" 2>/dev/null || true
  [ -z "$wrapper" ] || { kill "$wrapper" 2>/dev/null && wait "$wrapper" 2>/dev/null; } || true
}
kill_during_copy() {
  local label='killed while copying' copied=0 status=0 journal
  # The processes to end when a check fails first.
  wrapper='' setup_pid=''
  trap end_started EXIT
  # shellcheck disable=SC2086 # /D= takes the rest of the command line, unquoted
  start_bg "$big/Setup.exe" /SILENT /D=$program_folder </dev/null 2>/dev/null
  wrapper=$!
  # The wrapper becomes timeout, whose child runs Wine: the process of
  # Setup.exe (before, the wrapper's own subshells name Setup.exe too).
  for _ in $(seq 200); do
    if [ "$(cat "/proc/$wrapper/comm" 2>/dev/null)" = timeout ]; then
      setup_pid=$(cut -d' ' -f1 "/proc/$wrapper/task/$wrapper/children" 2>/dev/null || true)
      [ -n "$setup_pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$setup_pid/cmdline" | grep -q 'Setup\.exe' && break
    fi
    setup_pid=''
    sleep 0.05
  done
  [ -n "$setup_pid" ] || fail "$label: no process of Setup.exe under $wrapper"
  for _ in $(seq 600); do
    copied=$(copied)
    [ "$copied" -gt 0 ] && break
    sleep 0.05
  done
  [ "$copied" -gt 0 ] || fail "$label: Setup did not begin to copy the payload"
  # Held still meanwhile, the first is surely changing the computer still.
  kill -STOP "$setup_pid"
  full_exit_code "\"$(winpath "$dist")\\Setup.exe\" /SILENT /D=$program_folder"
  kill -CONT "$setup_pid"
  [ "$rc" = 1618 ] || fail "$label: a second Setup started while the first copied ended with $rc, expected 1618"
  echo "$label: a second Setup started meanwhile ended at once with 1618"
  sleep "0.$((RANDOM % 10))"
  copied=$(copied)
  [ "$copied" -lt $big_files ] || fail "$label: the copy was over before the kill"
  kill -9 "$setup_pid"
  setup_pid=''
  { wait "$wrapper"; } 2>/dev/null || status=$?
  wrapper=''
  [ "$status" = 137 ] || fail "$label: Setup's process ended with $status, not by the kill"
  journal=$(the_journal "$label")
  user_file_survives "$label"
  install
  taken_back "$label after $copied of $big_files files" "$journal" "Crash Box 1.0 in $program_folder" ''
}

# ---- Setup cut off after each of its records in turn, until a run goes
# through; a run that says it had committed must have been the last.
n=0
while :; do
  n=$((n + 1))
  [ "$n" -le 2000 ] || fail "Setup is still cut off at record $n"
  install "$dist" "QELTEST_CRASH_AFTER_RECORD=$n"
  [ "$rc" = $crashed ] || break
  points=$((points + 1))
  if [ -e "$work/committed-$((n - 1))" ]; then
    record "the run cut off after record $((n - 1)) had committed, yet it goes on"
    continue
  fi
  if [ -f "$program/QELun.dat" ] && [ -n "$(value QuietUninstallString)" ]; then
    check "cut off after record $n, uninstalled from its entry" from_entry "$n"
    install "$dist" "QELTEST_CRASH_AFTER_RECORD=$n"
    [ "$rc" = $crashed ] || { record "cut off again after record $n, Setup ended with $rc"; continue; }
  fi
  check "cut off after record $n" after_record "$n"
done
records=$((n - 1))
whole_run() {
  [ -z "$(ls -A "$journals" 2>/dev/null)" ] || fail "a run that went through left a journal: $(ls -A "$journals")"
  complete "a run not cut off"
  uninstall_to_before "a run not cut off" "$quiet_command"
  echo "a crash point past the last record: the run went through, installed, uninstalled"
}
if [ "$rc" = 0 ]; then
  check "a run with a crash point past its last record" whole_run
else
  record "with a crash point past its $records records, Setup ended with $rc"
fi
echo "Setup cut off after each of its $records records: done"

# ---- A record torn: a spread of the records, or every one.
if [ "${QEL_FULL_CRASH_CAMPAIGN:-0}" = 1 ]; then
  torn=$(seq 1 "$records")
else
  torn=$(for i in 0 1 2 3 4 5 6; do echo $((1 + i * (records - 1) / 6)); done | sort -nu)
fi
for n in $torn; do
  install "$dist" "QELTEST_CRASH_IN_RECORD=$n"
  [ "$rc" = $crashed ] || { record "Setup with its record $n torn ended with $rc"; continue; }
  points=$((points + 1))
  # The first record names the product: torn, the journal names none.
  product="Crash Box 1.0 in $program_folder"
  [ "$n" != 1 ] || product='an unknown product'
  check "torn record $n" torn_record "$n" "$product"
done
echo "Setup with a torn record, at records $(paste -sd, <<<"$torn"): done"

# ---- The uninstall cut off after each change it undoes in turn.
n=0
while :; do
  n=$((n + 1))
  [ "$n" -le 2000 ] || fail "the uninstall is still cut off at change $n"
  install
  [ "$rc" = 0 ] || { record "the install before uninstall crash point $n ended with $rc"; break; }
  uninstall "$quiet_command" "QELTEST_CRASH_AFTER_UNDO=$n"
  [ "$rc" = $crashed ] || break
  points=$((points + 1))
  check "uninstall cut off after change $n" after_undo "$n"
done
undos=$((n - 1))
[ "$rc" = 0 ] || record "with a crash point past its $undos changes, the uninstall ended with $rc"
check "an uninstall with a crash point past its last change" as_before "an uninstall not cut off"
echo "the uninstall cut off after each of its $undos changes: done"

# ---- Killed while copying.
points=$((points + 1))
check "killed while copying" kill_during_copy

# ---- Setup run again over the installed product, cut off before it
# refuses to install over it.
n=0
while :; do
  n=$((n + 1))
  [ "$n" -le 2000 ] || fail "Setup over the installed product is still cut off at record $n"
  install
  [ "$rc" = 0 ] || { record "the install before over-install crash point $n ended with $rc"; break; }
  install "$dist" "QELTEST_CRASH_AFTER_RECORD=$n"
  [ "$rc" = $crashed ] || break
  points=$((points + 1))
  check "over the installed product, cut off after record $n" over_installed "$n"
done
[ "$rc" = 12 ] || record "Setup over the installed product ended with $rc, expected 12 (the same version)"
check "over the installed product, refused" uninstall_to_before "over the installed product, refused" "$quiet_command"

echo "$points crash points in $((SECONDS - campaign_start)) s"
if [ "${#failures[@]}" -gt 0 ]; then
  printf 'FAIL: %s\n' "${failures[@]}" >&2
  fail "${#failures[@]} crash point(s) failed"
fi
echo "crash recovery check passed"
