#!/usr/bin/env bash
# Programs of the RUNPROGRAMS section run as the end of an installation runs
# them: a child's exit code comes back, 3010 asks for a restart, the program
# runs from its own folder, a missing one is logged as failed. The program to
# open at the end is handed back to a launching program ("/BS") or opened.
#   run_programs.sh <qel_run_demo.exe> <qel_exit_with.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
demo=$1
child=$2
dist=$(mktemp -d)
trap 'rm -rf -- "$dist"' EXIT
cp "$child" "$dist/exitwith.exe"
mkdir "$dist/sub"
cp "$child" "$dist/sub/exitwith.exe"
wdist=$(winpath "$dist")
runs=0

# items <RUNPROGRAMS lines...>: runs them; the demo's report is in $report,
# the log in $log.
items() {
  {
    printf '<PROGRAMINFO>\r\nNAME:Run Demo\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n</INSTALL>\r\n<RUNPROGRAMS>\r\n'
    printf '%s\r\n' "$@"
    printf '</RUNPROGRAMS>\r\n'
  } >"$dist/QELset.dat"
  report=$(winerun "$demo" items "$wdist\\QELset.dat" | tr -d '\r')
  log=$(iconv -f WINDOWS-1252 -t UTF-8 "$dist/run-log.txt" | tr -d '\r')
  runs=$((runs + 1))
  cp "$dist/run-log.txt" "$QEL_ARTIFACTS/run-log-$runs.txt"
}

# logged <text>: a line of the log ends with the text.
logged() { grep -qF -- "$1" <<<"$log" || fail "the log lacks '$1': $log"; }

# The exit code of a waited console program comes back; it runs hidden.
items 'exitwith.exe 7'
[ "$report" = 'RunExitCode=7 RestartRequired=0' ] || fail "exit 7: $report"
logged " - RUN PROGRAM (runmode 0): $wdist\\exitwith.exe 7"
logged ' - RUN PROGRAM SUCCESSFUL'

# 3010 asks for a restart and still counts as success; the program's working
# folder is its own.
items '\exitwith.exe 3010 cwd.txt'
[ "$report" = 'RunExitCode=3010 RestartRequired=1' ] || fail "exit 3010: $report"
logged " - RUN PROGRAM (runmode 0): $wdist\\exitwith.exe 3010 cwd.txt"
logged ' - RUN PROGRAM SUCCESSFUL'
cwd=$(iconv -f UTF-16LE -t UTF-8 "$dist/cwd.txt")
[ "$cwd" = "$wdist" ] || fail "the program ran in '$cwd', not in its folder $wdist"

# A missing program fails, the next item still runs; an unwaited item leaves
# the exit code at 0.
items 'missing.exe /q' 'sub\exitwith.exe 4 done.txt <NOWAIT>'
[ "$report" = 'RunExitCode=0 RestartRequired=0' ] || fail "failed and unwaited items: $report"
logged " - RUN PROGRAM: $wdist\\missing.exe /q"
logged ' - RUN PROGRAM FAILED!'
logged " - RUN PROGRAM (NO WAIT, runmode 0): $wdist\\sub\\exitwith.exe 4 done.txt"
for _ in $(seq 100); do [ -f "$dist/sub/done.txt" ] && break; sleep 0.1; done
[ -f "$dist/sub/done.txt" ] || fail "the unwaited program did not run"

# Started with /BS, Setup hands the program to open back to the launcher.
winerun "$demo" open "$wdist\\exitwith.exe 0 opened.txt" /BS >/dev/null
handed=$(winerun cmd /c type '%TEMP%\QELBSreturn.dat' | od -c | head -3)
expected=$(printf '%s\r\n' "$wdist\\exitwith.exe 0 opened.txt" | od -c | head -3)
[ "$handed" = "$expected" ] || fail "QELBSreturn.dat holds: $handed"
winerun cmd /c del '%TEMP%\QELBSreturn.dat'
[ ! -f "$dist/opened.txt" ] || fail "the program was started although the launcher opens it"

# Without a launcher the program is opened, in its own folder.
winerun "$demo" open "$wdist\\exitwith.exe 0 opened.txt" >/dev/null
for _ in $(seq 100); do [ -f "$dist/opened.txt" ] && break; sleep 0.1; done
[ -f "$dist/opened.txt" ] || fail "the program to open at the end was not started"
echo "run programs check passed"
