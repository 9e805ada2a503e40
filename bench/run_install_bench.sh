#!/usr/bin/env bash
# The install benchmark: a whole silent installation by Setup.exe against an
# NSIS installer of the same files and against Wine's xcopy /E, in one fresh
# Wine session, alternating the order from round to round.
#
#   bench/run_install_bench.sh [--small | --all] [ROUNDS]      default 3 rounds
#
#   (default)  the copy benchmark's payload: 2,000 files of 4 KiB in 50 folders
#              and 20 files of 10 MiB (218 MB); Setup, NSIS and xcopy /E
#   --small    20,000 files of 1 KiB in 100 folders, the cost per file;
#              Setup and NSIS
#   --all      both, one after the other
#
# Prints the wall-clock time of each run in each round (from before Wine
# starts the program until it has ended, so each includes one program start),
# then the median times and the median of the per-round ratios Setup/NSIS and
# Setup/xcopy. One untimed run of each comes first. Every run installs into
# an emptied folder; deleting it, and checking that every file arrived (and
# that Setup's log says the installation completed), is outside the timing.
#
# Needs Debian's nsis package (installed here with apt-get when missing).
# Uses the x86-64 build in build/win64 (QEL_BUILD_DIR overrides). The payload,
# the installers and the targets live on the prefix's C: drive.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${QEL_BUILD_DIR:-$root/build/win64}

scenarios=large
rounds=3
for arg in "$@"; do
  case "$arg" in
    --small) scenarios=small ;;
    --all) scenarios='large small' ;;
    [0-9]*) rounds=$arg ;;
    *) echo "usage: $0 [--small | --all] [ROUNDS]" >&2; exit 2 ;;
  esac
done

if ! command -v makensis >/dev/null; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y nsis >/dev/null
  else sudo apt-get install -y nsis >/dev/null; fi
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
fi
cmake --build "$build" --target setup
setup_exe=$build/bin/Setup.exe

session=$(mktemp -d "${TMPDIR:-/tmp}/qel-bench.XXXXXX")/session.env
tests/wine/wine-session.sh start "$session"
trap 'tests/wine/wine-session.sh stop "$session"; rm -rf "$(dirname "$session")"' EXIT

winerun() { QEL_WINE_SESSION=$session "$root/tests/wine/winerun.sh" --timeout 3600 "$@"; }
drive_c=$(winerun winepath -u "C:\\" | tr -d '\r')
drive_c=${drive_c%/}
work_win='C:\qel-install-bench'
work=$drive_c/qel-install-bench

# fill <folder> <count> <size>: <count> files of random bytes, one process.
fill() {
  mkdir -p "$1"
  head -c $(($2 * $3)) /dev/urandom | split -b "$3" -d -a 4 --additional-suffix=.dat - "$1/file "
}

# make_payload <scenario> <folder>
make_payload() {
  local f
  if [ "$1" = large ]; then
    # 40 small files in each of 50 folders; one big file in each of the first 20.
    for ((f = 0; f < 50; f++)); do
      fill "$2/folder $f" 40 4096
      if ((f < 20)); then head -c $((10 * 1024 * 1024)) /dev/urandom >"$2/folder $f/big.bin"; fi
    done
  else
    for ((f = 0; f < 100; f++)); do fill "$2/folder $f" 200 1024; done
  fi
}

census() { printf '%s files, %s bytes' "$(find "$1" -type f | wc -l)" "$(find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"; }

# median <printf format>: the median of the numbers on standard input.
median() { sort -g | awk -v f="$1" '{v[NR] = $1} END {printf f, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# run_one <tool>: installs into an emptied target\files and prints the seconds.
run_one() {
  local tool=$1 target=$work/targets/$1 target_win="$work_win\\targets\\$1" rc=0 start end
  rm -rf "$target"
  sync
  start=$(date +%s.%N)
  case "$tool" in
    # /D= runs to the end of the command line; the path holds no spaces.
    setup) (cd "$work/dist" && winerun "$work/dist/Setup.exe" /SILENT "/D=$target_win") >/dev/null 2>&1 || rc=$? ;;
    nsis) winerun "$work/nsis/install.exe" /S "/D=$target_win" >/dev/null 2>&1 || rc=$? ;;
    xcopy) winerun cmd /c xcopy "$work_win\\dist\\files" "$target_win\\files" /E /I /Q /Y >/dev/null 2>&1 || rc=$? ;;
  esac
  end=$(date +%s.%N)
  local got
  got=$(census "$target/files" 2>/dev/null || true)
  local done_line=yes
  # Setup also has to say in its log that the installation completed.
  if [ "$tool" = setup ]; then
    local log
    log=$(iconv -f windows-1252 -t UTF-8 "$target/QELLastInstallLog.txt" 2>/dev/null || true)
    grep -qF '**PROGRAM INSTALLATION COMPLETE!**' <<<"$log" || done_line=no
  fi
  if [ "$rc" != 0 ] || [ "$got" != "$expected" ] || [ "$done_line" = no ]; then
    echo "$tool: exit code $rc, installed: ${got:-nothing} (expected $expected)" >&2
    if [ "$tool" = setup ] && [ -f "$target/QELLastInstallLog.txt" ]; then
      echo "its install log:" >&2
      iconv -f windows-1252 -t UTF-8 "$target/QELLastInstallLog.txt" | tr -d '\r' >&2
    fi
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}

run_scenario() {
  local scenario=$1 tools
  if [ "$scenario" = large ]; then tools=(setup nsis xcopy); else tools=(setup nsis); fi
  rm -rf "$work"
  mkdir -p "$work/dist" "$work/nsis"

  make_payload "$scenario" "$work/dist/files"
  expected=$(census "$work/dist/files")
  echo "== $scenario: payload $expected"

  # Setup beside its definition and the payload; no uninstaller, as NSIS
  # writes none here either.
  cp "$setup_exe" "$work/dist/Setup.exe"
  : >"$work/dist/bp-qelsetflag.dat"
  printf '%s\r\n' '<PROGRAMINFO>' 'NAME:Install Bench' 'VERSION:1.0' 'UNINSTALLSUPPORT:0' '</PROGRAMINFO>' \
    '<INSTALL>' 'files\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\files' '</INSTALL>' >"$work/dist/QELset.dat"

  # The same tree in an uncompressed NSIS installer. Without
  # SetDatablockOptimize off makensis compares each file with every earlier
  # one of the same size: over 10 minutes for the 20,000 files of 1 KiB.
  cat >"$work/nsis/install.nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompress off
SetDatablockOptimize off
RequestExecutionLevel user
SilentInstall silent
Name "Install Bench"
OutFile "$work/nsis/install.exe"
InstallDir "$work_win\\targets\\nsis"
Section
  SetOutPath "\$INSTDIR\\files"
  File /r "$work/dist/files/*"
SectionEnd
EOF
  makensis -V1 "$work/nsis/install.nsi"

  # One untimed run of each: checks that each works and warms the caches.
  for tool in "${tools[@]}"; do run_one "$tool" >/dev/null; done

  local -A times=()
  local round i n=${#tools[@]} line
  : >"$work/ratios"
  for ((round = 1; round <= rounds; round++)); do
    # Each round starts with the next tool.
    for ((i = 0; i < n; i++)); do
      tool=${tools[(i + round - 1) % n]}
      times[$tool]=$(run_one "$tool")
      echo "${times[$tool]}" >>"$work/times-$tool"
    done
    line="round $round: Setup ${times[setup]} s, NSIS ${times[nsis]} s"
    local r_nsis r_xcopy=''
    r_nsis=$(awk -v a="${times[setup]}" -v b="${times[nsis]}" 'BEGIN {printf "%.2f", a / b}')
    if [ "$n" = 3 ]; then
      line+=", xcopy /E ${times[xcopy]} s"
      r_xcopy=$(awk -v a="${times[setup]}" -v b="${times[xcopy]}" 'BEGIN {printf "%.2f", a / b}')
    fi
    line+=", Setup/NSIS $r_nsis${r_xcopy:+, Setup/xcopy $r_xcopy}"
    echo "$r_nsis $r_xcopy" >>"$work/ratios"
    echo "$line"
  done
  rm -rf "$work/targets"

  line="median: Setup $(median %.3f <"$work/times-setup") s, NSIS $(median %.3f <"$work/times-nsis") s"
  [ "$n" = 3 ] && line+=", xcopy /E $(median %.3f <"$work/times-xcopy") s"
  echo "$line"
  line="ratio (median of rounds): Setup/NSIS $(cut -d' ' -f1 "$work/ratios" | median %.2f)"
  [ "$n" = 3 ] && line+=", Setup/xcopy $(cut -d' ' -f2 "$work/ratios" | median %.2f)"
  echo "$line"
  rm -rf "$work"
}

for scenario in $scenarios; do run_scenario "$scenario"; done
