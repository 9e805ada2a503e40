#!/usr/bin/env bash
# Silent installations that meet files already there:
#  A  a versioned self-registering DLL: it replaces an older copy in a shared
#     folder (backed up, counted, registered again), is new at a second shared
#     path (counted, registered) and goes into the install folder (the
#     product's own: neither counted nor registered);
#  B  a fatal item error after that: files, counts and registrations as before;
#  C  a file already in a folder that does not name the product: refused
#     before anything is written (exit 35);
#  D  the product's files already in its folder (copied there by hand, no
#     installation's data) while one of them is held open by another
#     program: held without sharing it cannot be backed up (a fatal error in
#     error mode 1, skipped in mode 0); shared for reading it is staged and
#     replaced at the restart (exit 3010), which wineboot -r simulates.
#  E  a shared DLL held open for reading: replaced at the restart, then
#     counted and registered by the helper our uninstaller becomes.
#   dll_install.sh <Setup.exe> <stand-in uninstaller.exe> <DLL v1> <DLL v2> <qel_hold_file.exe> <Uninstaller.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 uninstaller=$2 dll_v1=$3 dll_v2=$4 holder=$5 real_uninstaller=$6
fixtures=$QEL_SOURCE_DIR/tests/fixtures/install
shared_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs'
test_key='HKCU\Software\QelSelfRegTest'

# stage <name> <definition> [payload folder]: Setup.exe with the definition,
# the payload and selfreg.dll (version 2) beside it, and a stand-in
# uninstaller (until Setup carries the real one).
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  cp "$2" "$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  [ -z "${3:-}" ] || cp -r "$3/." "$dist/"
  cp "$dll_v2" "$dist/selfreg.dll"
  cp "$setup" "$dist/Setup.exe"
  cp "$uninstaller" "$dist/QELUninstaller.exe"
  printf '%s' "$dist"
}

# install <dist> <folder>: a silent run into the folder, its exit code in $rc.
install() {
  rc=0
  # Unquoted, "/D=" runs to the end of the command line (the words are passed
  # apart so that nothing quotes them on the way).
  # shellcheck disable=SC2086
  (cd "$1" && winerun "$1/Setup.exe" /SILENT ${QEL_SWITCHES:-} /D=$2 </dev/null) || rc=$?
}

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
temp=$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")
error_file=$temp/qelreturnerror.dat

# A snapshot of a folder: every path with its content's checksum.
snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec md5sum {} + | sort); }

# same <what> <before> <after>
same() { [ "$3" = "$2" ] || fail "$1 changed: $(diff <(echo "$2") <(echo "$3"))"; }

# keep_log <log file> <name>: the log as text (UTF-8, no CRs), also kept as
# <name>-log.txt among the artifacts.
keep_log() {
  [ -f "$1" ] || fail "no install log at $1"
  iconv -f windows-1252 -t UTF-8 "$1" | tr -d '\r' | tee "$QEL_ARTIFACTS/$2-log.txt"
}

# The log a failed run leaves beside Setup.
failed_log() {
  local logs=("$1"/Install\ Log-*.txt)
  printf '%s' "${logs[0]}"
}

# has_lines <log text> <line>...
has_lines() {
  local text=$1 line
  shift
  for line in "$@"; do grep -qF -- "$line" <<<"$text" || fail "the log lacks '$line'"; done
}

# count <path> <32|64>: the path's shared count in that registry view, or "none".
count() {
  local out words
  out=$(winerun reg query "$shared_key" /v "$1" "/reg:$2" </dev/null 2>/dev/null | tr -d '\r' | grep 'REG_') ||
    { echo none; return 0; }
  read -ra words <<<"$out"
  local type=${words[-2]} data=${words[-1]}
  if [ "$type" = REG_DWORD ]; then echo $((data)); else echo "$type $data"; fi
}

# registration <path>: what the test DLL at that path wrote when it
# registered itself ("registered"), or "none".
registration() {
  local out
  out=$(winerun reg query "$test_key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | grep 'REG_SZ') ||
    { echo none; return 0; }
  local words
  read -ra words <<<"$out"
  echo "${words[-1]}"
}

# Every registration of the test DLL. Its "<path>|com" values, which say how
# it was called, stay after it unregisters; they are no registration.
registrations() {
  winerun reg query "$test_key" </dev/null 2>/dev/null | tr -d '\r' | grep 'REG_SZ' | grep -vF '|com' | sort || true
}

# ---- A: the DLL replacing an older one in a shared folder, new at another
# shared path, and the product's own in the install folder.
a='C:\Shared Libs\selfreg.dll'
b='C:\Shared Libs\New\selfreg.dll'
folder='C:\Program Files\Shared Box'
c=$folder'\selfreg.dll'
mkdir -p "$(unix 'C:\Shared Libs')"
cp "$dll_v1" "$(unix "$a")"
winerun reg add "$shared_key" /v "$a" /t REG_DWORD /d 1 /f /reg:32 </dev/null >/dev/null
dist=$(stage shared "$fixtures/dlls/shared.dat")
install "$dist" "$folder"
[ "$rc" = 0 ] || fail "the DLL install ended with $rc"
target=$(unix "$folder")
text=$(keep_log "$target/QELLastInstallLog.txt" shared)
cmp -s "$dll_v2" "$(unix "$a")" || fail "the older DLL in the shared folder was not replaced"
cmp -s "$dll_v2" "$(unix "$b")" || fail "the new shared DLL was not installed"
cmp -s "$dll_v2" "$(unix "$c")" || fail "the product's own DLL was not installed"
backup=$target/SystemFileBackups/1
cmp -s "$dll_v1" "$backup/selfreg.dll" || fail "no backup of the replaced DLL"
# One line, CRLF, no byte order mark.
[ "$(cat "$backup/ovindex.dat")" = $'selfreg.dll<TO>C:\\Shared Libs\\selfreg.dll\r' ] ||
  fail "backup index: $(cat -A "$backup/ovindex.dat")"
for row in "32|2|$a" "32|1|$b" "32|none|$c" "64|none|$a" "64|none|$b"; do
  IFS='|' read -r view expected path <<<"$row"
  got=$(count "$path" "$view")
  [ "$got" = "$expected" ] || fail "shared count of $path (/reg:$view): $got, expected $expected"
done
for row in "registered|$a" "registered|$b" "none|$c"; do
  IFS='|' read -r expected path <<<"$row"
  got=$(registration "$path")
  [ "$got" = "$expected" ] || fail "registration of $path: $got, expected $expected"
done
has_lines "$text" ' - The source version is greater than the one already existing' ' - File registration succeeded'
echo "A: shared DLL replaced (backup, count 2), new shared DLL counted, own DLL neither; all registered as due"

# ---- B: the same after a fatal item error: everything as it was.
shared='C:\Shared Libs B'
a=$shared'\selfreg.dll'
b=$shared'\New\selfreg.dll'
folder='C:\Program Files\Reversed Box'
c=$folder'\bin\selfreg.dll'
shared_unix=$(unix "$shared")
target=$(unix "$folder")
mkdir -p "$shared_unix" "$target"
cp "$dll_v1" "$(unix "$a")"
printf 'mine\r\n' >"$target/user-notes.txt"
winerun reg add "$shared_key" /v "$a" /t REG_DWORD /d 1 /f /reg:32 </dev/null >/dev/null
winerun regsvr32 /s "$a" </dev/null
[ "$(registration "$a")" = registered ] || fail "regsvr32 did not register the older DLL"
state() {
  snapshot "$shared_unix"
  snapshot "$target"
  for path in "$a" "$b" "$c"; do
    for view in 32 64; do echo "$path /reg:$view $(count "$path" "$view")"; done
  done
  registrations
}
before=$(state)
dist=$(stage reversed "$fixtures/dlls/reversed.dat")
install "$dist" "$folder"
[ "$rc" = 3 ] || fail "a fatal item error ended with $rc, expected 3"
same "after the reversed run, the computer" "$before" "$(state)"
text=$(keep_log "$(failed_log "$dist")" reversed)
has_lines "$text" ' - The source version is greater than the one already existing' ' - Reversing the installation'
echo "B: fatal item error: exit 3, files, counts and registrations as before"

# ---- C: a file of the product already in a folder that does not name it.
folder='C:\Tools\Other Place'
target=$(unix "$folder")
mkdir -p "$target"
printf "the user's own readme\r\n" >"$target/readme.txt"
before=$(snapshot "$target")
dist=$(stage refused "$fixtures/replace/refused.dat" "$fixtures/replace/payload")
rm -f "$error_file"
install "$dist" "$folder"
[ "$rc" = 35 ] || fail "installing over a file in a folder not naming the product ended with $rc, expected 35"
same "the refused folder" "$before" "$(snapshot "$target")"
first=$(iconv -f UTF-16 -t UTF-8 "$error_file" | tr -d '\r' | sed -n 1p)
[ "$first" = 'One or more of the files that need to be installed already exist in the target folder.' ] ||
  fail "silent error file: $first"
[ ! -f "$(failed_log "$dist")" ] || keep_log "$(failed_log "$dist")" refused >/dev/null
echo "C: refused overwrite: exit 35 with its error, the folder untouched"

# ---- D: installed over its own files while held.txt is held open by another
# program. (A folder holding an installation's uninstall data is refused.)
folder='C:\Program Files\Held Box'
target=$(unix "$folder")
payload=$fixtures/replace/payload
# The second edition, held.txt's item in error mode 1 and in mode 0.
for mode in 1 0; do
  sed "0,/ERRORGENERATE:1/s//ERRORGENERATE:$mode/" "$fixtures/replace/held.dat" >"$QEL_ARTIFACTS/held-$mode.dat"
  dist=$(stage "held-second-$mode" "$QEL_ARTIFACTS/held-$mode.dat" "$payload")
  for f in notes held more; do printf 'second edition of %s\r\n' "$f" >"$dist/$f.txt"; done
done

# hold <none|read>: qel_hold_file keeps held.txt open (with "read", others
# may still read it); its pid is in $holding once it holds the file.
holding=
hold() {
  local out=$QEL_ARTIFACTS/holder.out share=()
  [ "$1" = none ] || share=("$1")
  : >"$out"
  start_bg "$holder" "$folder"'\held.txt' 100 "${share[@]}" </dev/null >"$out"
  holding=$!
  for _ in $(seq 150); do
    grep -q holding "$out" && return 0
    kill -0 "$holding" 2>/dev/null || break
    sleep 0.2
  done
  fail "qel_hold_file does not hold held.txt: $(cat "$out")"
}
release() {
  kill "$holding" 2>/dev/null || true
  wait "$holding" 2>/dev/null || true
  holding=
}
trap '[ -z "$holding" ] || release' EXIT

in_use_root=$(unix 'C:\ProgramData')/'QEL Setup Installer Platform'
# Exit code 3010 (a restart is needed), as the shell sees it.
restart_needed=$((3010 % 256))
session_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'

# not_replaced <name> <mode> <text>: held without sharing, held.txt could not
# even be backed up: the item failed as its error mode says.
not_replaced() {
  local name=$1 mode=$2 text=$3
  local expected=3
  [ "$mode" = 1 ] || expected=0
  [ "$rc" = "$expected" ] || fail "$name: the run ended with $rc, expected $expected"
  has_lines "$text" "The existing file $folder\\held.txt could not be backed up, so it is not replaced"
  if [ "$mode" = 1 ]; then
    same "$name: the install folder" "$before" "$(snapshot "$target")"
  else
    cmp -s "$payload/held.txt" "$target/held.txt" || fail "$name: the held file changed"
    has_lines "$text" ' - error mode allows skipping it, so continuing'
  fi
}

# replaced_at_restart <name> <mode> <text>: shared for reading, held.txt was
# backed up, could not be removed, and waits in the in-use folder for the
# restart; the other files are in place. The simulated restart moves it over
# the old one and deletes the in-use folders.
replaced_at_restart() {
  local name=$1 mode=$2 text=$3
  [ "$rc" = "$restart_needed" ] || fail "$name: the run ended with $rc, expected 3010 (a restart is needed)"
  has_lines "$text" ' - File is IN USE!  Will set to overwrite on reboot.' ' - Reboot move op: ' \
    " - Created folder: C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing\\1"
  local staged="$in_use_root/InUseProcessing/1/qelprocren1.dat"
  cmp -s "$QEL_ARTIFACTS/held-second-$mode/held.txt" "$staged" || fail "$name: held.txt is not staged at $staged"
  cmp -s "$payload/held.txt" "$target/held.txt" || fail "$name: the held file changed before the restart"
  for f in notes more; do
    cmp -s "$QEL_ARTIFACTS/held-second-$mode/$f.txt" "$target/$f.txt" || fail "$name: $f.txt was not replaced"
  done
  winerun reg query "$session_key" /v PendingFileRenameOperations </dev/null | tr -d '\r' \
    >"$QEL_ARTIFACTS/$name-pending.txt" 2>&1 || true
  # The staged file goes to Windows in its short form; the target as it is.
  grep -qF "!\\??\\$folder\\held.txt" "$QEL_ARTIFACTS/$name-pending.txt" ||
    fail "$name: the move is not pending: $(cat "$QEL_ARTIFACTS/$name-pending.txt")"
  release
  winerun wineboot -r </dev/null >/dev/null 2>&1 || fail "$name: wineboot -r failed"
  cmp -s "$QEL_ARTIFACTS/held-second-$mode/held.txt" "$target/held.txt" ||
    fail "$name: the restart did not put the new held.txt in place"
  [ ! -e "$in_use_root" ] || fail "$name: the in-use folders outlived the restart: $(find "$in_use_root")"
}

for row in "1|none" "1|read" "0|none" "0|read"; do
  IFS='|' read -r mode share <<<"$row"
  name="held-$mode-$share"
  rm -rf "$target"
  mkdir -p "$target"
  cp -r "$payload/." "$target/"
  before=$(snapshot "$target")
  hold "$share"
  switches=
  [ "$share" = none ] || switches=/NORESTART
  QEL_SWITCHES=$switches install "$QEL_ARTIFACTS/held-second-$mode" "$folder"
  # A run that stands keeps its log in the install folder, a failed one beside Setup.
  log=$target/QELLastInstallLog.txt
  [ "$rc" = 0 ] || [ "$rc" = "$restart_needed" ] || log=$(failed_log "$QEL_ARTIFACTS/held-second-$mode")
  [ -f "$log" ] || fail "$name: the run ended with $rc and left no log"
  text=$(keep_log "$log" "$name")
  if [ "$share" = none ]; then
    release
    not_replaced "$name" "$mode" "$text"
    echo "D ($name): exit $rc, the held file left as it was"
  else
    replaced_at_restart "$name" "$mode" "$text"
    echo "D ($name): exit 3010, the held file replaced at the simulated restart"
  fi
done
# ---- E: a shared DLL held open for reading: staged, listed for the helper
# (QELExtraProc.exe, a copy of the uninstaller) with a RunOnce value to start
# it (the harness's Wine has no Task Scheduler service). After the simulated
# restart the helper, started as the value says, counts and registers the
# new DLL and removes the in-use folders and the value.
a='C:\Shared Libs E\selfreg.dll'
folder='C:\Program Files\InUse Box'
mkdir -p "$(unix 'C:\Shared Libs E')"
cp "$dll_v1" "$(unix "$a")"
winerun reg add "$shared_key" /v "$a" /t REG_DWORD /d 1 /f /reg:32 </dev/null >/dev/null
dist=$(stage in-use-dll "$fixtures/dlls/in_use.dat")
cp "$real_uninstaller" "$dist/QELUninstaller.exe"
target=$(unix 'C:\Shared Libs E')
hold_dll() {
  local out=$QEL_ARTIFACTS/holder.out
  : >"$out"
  start_bg "$holder" "$a" 100 read </dev/null >"$out"
  holding=$!
  for _ in $(seq 150); do grep -q holding "$out" && return 0; sleep 0.2; done
  fail "qel_hold_file does not hold $a: $(cat "$out")"
}
hold_dll
QEL_SWITCHES=/NORESTART install "$dist" "$folder"
release
[ "$rc" = "$restart_needed" ] || fail "E: the run ended with $rc, expected 3010"
text=$(keep_log "$(unix "$folder")/QELLastInstallLog.txt" in-use-dll)
has_lines "$text" ' - Call InUseProcess (32-bit)' ' - Write to QELregisf.dat as 32-bit' \
  ' - Copying uninstaller to in-use folder as QELExtraProc.exe'
run_folder=$in_use_root/InUseProcessing/1
[ "$(iconv -f windows-1252 -t UTF-8 "$run_folder/QELregisf.dat" | tr -d '\r' | sed -n 3p)" = "$a<YESREG>" ] ||
  fail "E: QELregisf.dat: $(cat -A "$run_folder/QELregisf.dat")"
runonce='HKCU\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\RUNONCE'
command=$(winerun reg query "$runonce" /v QELRegModInUseBox </dev/null 2>/dev/null | tr -d '\r' | grep REG_SZ |
  sed 's/.*REG_SZ *//') || true
[ -n "$command" ] || fail "E: no RunOnce value for the helper"
cmp -s "$dll_v1" "$(unix "$a")" || fail "E: the DLL changed before the restart"
winerun wineboot -r </dev/null >/dev/null 2>&1 || fail "E: wineboot -r failed"
cmp -s "$dll_v2" "$(unix "$a")" || fail "E: the restart did not put the new DLL in place"
# The logon: the value's command, the helper's path quoted, then its switch.
helper=${command#\"}
helper=${helper%%\"*}
[ "$helper" = 'C:\ProgramData\QEL Setup Installer Platform\InUseProcessing\1\QELExtraProc.exe' ] ||
  fail "E: the RunOnce value starts $helper"
helper_rc=0
winerun "$(unix "$helper")" "${command#*\" }" </dev/null || helper_rc=$?
helper_log=$temp/'QELExtraProc Log-InUseBox.txt'
[ ! -f "$helper_log" ] || iconv -f windows-1252 -t UTF-8 "$helper_log" | tr -d '\r' >"$QEL_ARTIFACTS/in-use-helper-log.txt"
[ "$helper_rc" = 0 ] || fail "E: the helper ended with $helper_rc: $(cat "$QEL_ARTIFACTS/in-use-helper-log.txt" 2>&1)"
[ "$(count "$a" 32)" = 2 ] || fail "E: the shared count of $a is $(count "$a" 32), expected 2"
[ "$(registration "$a")" = registered ] || fail "E: the new DLL is not registered"
[ ! -e "$run_folder/QELregisf.dat" ] || fail "E: the helper left its list"
winerun reg query "$runonce" /v QELRegModInUseBox </dev/null >/dev/null 2>&1 && fail "E: the RunOnce value stayed"
echo "E: a shared DLL in use: staged, exit 3010; after the restart the helper counted and registered it"
echo "DLL and in-use file install check passed"
