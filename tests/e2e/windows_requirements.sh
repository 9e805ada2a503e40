#!/usr/bin/env bash
# Windows identification and hardware requirements of Setup.exe under Wine:
#  - the diagnostic log names Windows 10 (the session's Windows) and, for a
#    copy of Setup that Wine tells it is Windows 7, that version (6.1.7601
#    SP1), and shows the computer's display, processors, disk and memory; the
#    exclusions that do not match and the memory requirement do not stop a
#    diagnostic run;
#  - a memory requirement above the computer stops a silent run with exit
#    code 31 and its short text in the silent error file;
#  - an excluded Windows stops a silent run with exit code 29, on both.
# Wine's Windows 7 has the server product type (Windows Server 2008 R2 SP1).
#   windows_requirements.sh <Setup.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
fixtures=$QEL_SOURCE_DIR/tests/fixtures/requirements
win7_setup=SetupSeven.exe

# Wine's per-program setting: only the program of that name sees Windows 7.
appdefaults="HKCU\\Software\\Wine\\AppDefaults\\$win7_setup"
winerun reg add "$appdefaults" /v Version /t REG_SZ /d win7 /f >/dev/null
trap 'winerun reg delete "$appdefaults" /f >/dev/null 2>&1 || true' EXIT

# A distribution folder: the definition and Setup beside it, under `exe`.
stage() {
  local fixture=$2 exe=$3 dist="$QEL_ARTIFACTS/$1"
  mkdir -p "$dist"
  cp "$fixtures/$fixture/"* "$dist/"
  : >"$dist/bp-qelsetflag.dat"  # Setup reads a definition file beside it only with this flag
  cp "$setup" "$dist/$exe"
  printf '%s' "$dist"
}

# A text file as UTF-8 lines, without byte-order mark and CRs.
utf8() {
  iconv -f "$(file -b --mime-encoding "$1" | sed 's/unknown-8bit/windows-1252/')" -t UTF-8 "$1" |
    sed '1s/^\xEF\xBB\xBF//' | tr -d '\r'
}

line_of() {  # the log line that starts with $2
  grep -m1 -F -- "$2" <<<"$1" || fail "no line '$2' in the log: $1"
}

# Runs a diagnostic setup and prints its log; closes the Notepad it opens.
diagnostic_log() {
  local dist=$1 exe=$2 rc=0
  (cd "$dist" && winerun "$dist/$exe" /DIAG) || rc=$?
  [ "$rc" = 0 ] || fail "$exe /DIAG ended with $rc"
  local log="$dist/Install Log-ReqProbe.txt"
  [ -f "$log" ] || fail "no diagnostic log in $dist"
  driver wait 'Install Log-ReqProbe.txt - Notepad' 30000 >/dev/null && driver close 'Install Log-ReqProbe.txt - Notepad' >/dev/null
  utf8 "$log"
}

# A size text such as "15.54G" or "16G" in bytes.
bytes_of() {
  awk -v t="$1" 'BEGIN { u = substr(t, length(t)); n = substr(t, 1, length(t) - 1);
    m = (u == "G") ? 2^30 : (u == "M") ? 2^20 : (u == "K") ? 2^10 : 1; printf "%.0f", n * m }'
}

# Within `tolerance` (a fraction) of each other.
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t * b) }'; }

check_hardware() {
  local log=$1
  line_of "$log" 'Video resolution: 1280x1024' >/dev/null
  line_of "$log" 'Video bit depth: ' | grep -Eq '^Video bit depth: (24|32)$' || fail "bit depth: $log"
  local cores
  cores=$(nproc)
  [ "$cores" -gt 64 ] && cores=64
  line_of "$log" "CPU # of processors/cores: $cores" >/dev/null
  if [ "$cores" = 1 ]; then
    line_of "$log" 'CPU speed: ' | grep -Eq '^CPU speed: [0-9]+ Mhz$' || fail "CPU speed: $log"
  else
    local first all
    first=$(line_of "$log" 'CPU speed (first processor/core): ' | sed -E 's/^.*: ([0-9]+) Mhz$/\1/')
    all=$(line_of "$log" 'CPU speed (all combined): ' | sed -E 's/^.*: ([0-9]+) Mhz$/\1/')
    [[ "$first" =~ ^[0-9]+$ && "$all" =~ ^[0-9]+$ && "$all" -ge "$first" ]] || fail "CPU speeds $first / $all"
  fi
  # Drive C: of the session is a folder on this machine's disk.
  local total free
  total=$(line_of "$log" 'Disk space total (C): ' | sed 's/^.*: //')
  free=$(line_of "$log" 'Disk space free (C): ' | sed 's/^.*: //')
  [[ "$total" =~ ^[0-9]+\.[0-9]{2}G$ ]] || fail "disk total '$total'"
  [[ "$free" =~ ^[0-9]+(\.[0-9]{2}G|[MK])$ ]] || fail "disk free '$free'"
  near "$(bytes_of "$total")" "$(df -B1 --output=size "$c_drive" | tail -1)" 0.001 ||
    fail "disk total $total is not the size of $(df -h "$c_drive" | tail -1)"
  # Physical memory: Linux's total, shown in G and maybe snapped to a module size.
  local memory
  memory=$(line_of "$log" 'Physical memory total: ' | sed 's/^.*: //')
  [[ "$memory" =~ ^[0-9]+(\.[0-9]{1,2})?[MG]$ ]] || fail "memory total '$memory'"
  near "$(bytes_of "$memory")" "$(awk '/^MemTotal:/ { print $2 * 1024 }' /proc/meminfo)" 0.01 ||
    fail "memory total $memory is not this machine's"
  line_of "$log" 'Physical memory free: ' | grep -Eq ': [0-9]+(\.[0-9]{2}G|M)$' || fail "memory free: $log"
}

c_drive=$(winerun winepath -u "C:\\" | tr -d '\r')
[ -d "$c_drive" ] || fail "no drive C: folder '$c_drive'"

# The session's TEMP folder, where silent runs leave qelreturnerror.dat.
temp_win=$(winerun cmd /c 'echo %TEMP%' | tr -d '\r')
temp_unix=$(winerun winepath -u "$temp_win" | tr -d '\r')
[ -d "$temp_unix" ] || fail "no TEMP folder '$temp_unix'"
error_file="$temp_unix/qelreturnerror.dat"

# Runs a silent setup, expects its exit code, prints the silent error file.
silent_error() {
  local dist=$1 exe=$2 expected=$3 rc=0
  rm -f "$error_file"
  (cd "$dist" && winerun "$dist/$exe" /SILENT) || rc=$?
  [ "$rc" = "$expected" ] || fail "$exe /SILENT in $(basename "$dist") ended with $rc, expected $expected"
  [ -f "$error_file" ] || fail "no silent error file after $exe /SILENT"
  cp "$error_file" "$dist/qelreturnerror.dat"
  utf8 "$error_file"
}

# ---- Diagnostic logs: Windows 10 and Windows 7
log=$(diagnostic_log "$(stage diag10 diagnostic Setup.exe)" Setup.exe)
line_of "$log" 'OS Version: ' | grep -qx 'OS Version: Windows 10 Version 1903 (10.0.18362)' ||
  fail "Windows 10 line: $(line_of "$log" 'OS Version: ')"
line_of "$log" 'Running Under 64-Bit Windows: Yes' >/dev/null
check_hardware "$log"

log=$(diagnostic_log "$(stage diag7 diagnostic "$win7_setup")" "$win7_setup")
# Wine 8 reports its Windows 7 with the server product type: the server of
# that version, Windows Server 2008 R2, is what Setup must name then.
line_of "$log" 'OS Version: ' | grep -Eqx 'OS Version: Windows (7|Server 2008 R2) SP1 \(6\.1\.7601 Service Pack 1\)' ||
  fail "Windows 7 line: $(line_of "$log" 'OS Version: ')"
line_of "$log" 'Running Under 64-Bit Windows: Yes' >/dev/null
check_hardware "$log"
echo "diagnostic logs: Windows 10 and Windows 7 lines right"

# ---- Memory requirement above the computer
text=$(silent_error "$(stage memory memory Setup.exe)" Setup.exe 31)
mapfile -t lines <<<"$text"
[[ "${lines[0]}" =~ ^Not\ enough\ memory\ \(RAM\)\.\ Your\ computer\ must\ have\ 4096GB\ of\ memory\ \(RAM\)\.\ Your\ computer\ only\ has\ [0-9.]+[MG]B\ of\ memory\.$ ]] ||
  fail "short text: ${lines[0]}"
[ "${lines[1]}" = ENGLISH ] || fail "language line: ${lines[1]}"
[ -z "${lines[2]}" ] || fail "third line not empty: ${lines[2]}"
[[ "${lines[3]}" == 'Error: To install this program, your computer must have 4096GB of memory (RAM).'* ]] ||
  fail "detail: ${lines[3]}"
echo "memory requirement: exit 31 and its short text"

# ---- Excluded Windows: 10SP18362 on Windows 10, 7SP1 / 2008R2SP1 on Windows 7
for exe in Setup.exe "$win7_setup"; do
  text=$(silent_error "$(stage "excluded-${exe%.exe}" excluded "$exe")" "$exe" 29)
  mapfile -t lines <<<"$text"
  [ "${lines[0]}" = 'Your version of Windows is not supported.' ] || fail "$exe short text: ${lines[0]}"
  [ -n "${lines[3]}" ] || fail "$exe: no detail text"
done
echo "excluded Windows: exit 29 on Windows 10 and Windows 7"
