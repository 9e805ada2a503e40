#!/usr/bin/env bash
# Running programs in the installation's way: the product's files already in
# its folder and its tool.exe running from there while Setup installs over
# them silently. With the default close mode the running tool is found by
# its path and ended (the Restart Manager finds nothing under Wine), the log
# names it and how, and the new tool.exe is installed; with close mode 0 it
# is found and logged but left running, and tool.exe is replaced at the
# restart.
#   conflicting_programs.sh <Setup.exe> <stand-in uninstaller.exe> <qel_hold_file.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 uninstaller=$2 holder=$3
folder='C:\Program Files\Busy Box'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
target=$(unix "$folder")

# stage <name> <close mode>: Setup with a definition that installs tool.exe
# (a copy of the stand-in uninstaller: a different file) into the folder.
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Busy Box' 'VERSION:1.0' 'PROGRAMFOLDEROVERWRITE:1' '</PROGRAMINFO>' \
    '<MISCELLANEOUS>' "PROCESSCLOSEMODE:$2" '</MISCELLANEOUS>' \
    '<INSTALL>' 'tool.exe <TO> <PROGRAMFOLDER>\tool.exe' '</INSTALL>' >"$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  cp "$uninstaller" "$dist/tool.exe"
  cp "$setup" "$dist/Setup.exe"
  cp "$uninstaller" "$dist/QELUninstaller.exe"
  printf '%s' "$dist"
}

# The tool (qel_hold_file under the product's name) runs from the folder,
# holding a file of its own; its pid is in $running.
running=
start_tool() {
  rm -rf "$target"
  mkdir -p "$target"
  cp "$holder" "$target/tool.exe"
  printf 'busy\r\n' >"$target/busy.txt"
  local out=$QEL_ARTIFACTS/tool.out
  : >"$out"
  start_bg "$target/tool.exe" "$folder"'\busy.txt' 100 read </dev/null >"$out"
  running=$!
  for _ in $(seq 150); do grep -q holding "$out" && return 0; sleep 0.2; done
  fail "tool.exe does not run: $(cat "$out")"
}
stop_tool() {
  [ -z "$running" ] || kill "$running" 2>/dev/null || true
  wait "$running" 2>/dev/null || true
  running=
}
trap '[ -z "$running" ] || stop_tool' EXIT

install() {
  rc=0
  # shellcheck disable=SC2086
  (cd "$1" && winerun "$1/Setup.exe" /SILENT /NORESTART /D=$folder </dev/null) || rc=$?
}

# log <name>: the run's log, kept as an artifact.
log() {
  iconv -f windows-1252 -t UTF-8 "$target/QELLastInstallLog.txt" | tr -d '\r' >"$QEL_ARTIFACTS/$1-log.txt"
  cat "$QEL_ARTIFACTS/$1-log.txt"
}

# ---- The default close mode: found by its path, ended, replaced.
dist=$(stage close 1)
start_tool
install "$dist"
[ "$rc" = 0 ] || fail "close mode 1: the run ended with $rc"
text=$(log close)
grep -qF " - Process ended: $folder\\tool.exe" <<<"$text" || fail "close mode 1: the log does not name the ended tool"
cmp -s "$uninstaller" "$target/tool.exe" || fail "close mode 1: tool.exe was not replaced"
kill -0 "$running" 2>/dev/null && fail "close mode 1: the tool still runs"
stop_tool
echo "close mode 1: the running tool ended, named in the log, and replaced"

# ---- Close mode 0: found and logged, left running; its file in use is
# replaced at the restart (exit 3010), which wineboot -r simulates.
dist=$(stage leave 0)
start_tool
install "$dist"
[ "$rc" = $((3010 % 256)) ] || fail "close mode 0: the run ended with $rc, expected 3010"
text=$(log leave)
kill -0 "$running" 2>/dev/null || fail "close mode 0: the tool was ended"
grep -qF " - Interferring Process: $folder\\tool.exe" <<<"$text" ||
  fail "close mode 0: the log does not name the running tool"
grep -qF " - Process ended: " <<<"$text" && fail "close mode 0: the log says a process was ended"
stop_tool
cmp -s "$holder" "$target/tool.exe" || fail "close mode 0: tool.exe changed while it ran"
winerun wineboot -r </dev/null >/dev/null 2>&1 || fail "wineboot -r failed"
cmp -s "$uninstaller" "$target/tool.exe" || fail "close mode 0: the restart did not replace tool.exe"
# The run's in-use folder went at the restart (the folders above it may stay
# for another run's folder, such as a helper's that waits for its own restart).
run_folder=$(sed -n 's/.* - Created folder: \(.*InUseProcessing\\[0-9]*\)$/\1/p' <<<"$text" | head -1)
[ -n "$run_folder" ] || fail "close mode 0: the log names no in-use folder"
[ ! -e "$(unix "$run_folder")" ] || fail "close mode 0: the in-use folder $run_folder stayed"
echo "close mode 0: the running tool found and left running; replaced at the simulated restart"
echo "conflicting programs check passed"
