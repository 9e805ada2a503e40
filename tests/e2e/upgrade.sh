#!/usr/bin/env bash
# The life of a product: Up Box 1.0 installed silently (files, a registry
# value, a shortcut); the user adds a database to its data folder; 2.0 with
# upgrade support installs silently over it: 1.0's entry and files are gone,
# 2.0's are there, the data folder kept by its upgrade item (into the same
# folder, then in a second round into another one); the uninstall of 2.0
# leaves the computer as before 1.0, but for what was kept on purpose.
# Then the refusals: 1.0 over 2.0 (36), 2.0 again (12), an upgrade-only run
# with nothing to upgrade (20), and an earlier version whose uninstaller
# fails because a file is held open: the kept files go back, exit 9.
# Last, the upgrade cut off after every third journal record in turn: the
# next Setup puts 1.0 back as it was, with the user's database.
#   upgrade.sh <Setup.exe> <qel_hold_file.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1 holder=$2
fixture=$QEL_SOURCE_DIR/tests/fixtures/install/upgrade
uninstall_root='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL'

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }
program_folder='C:\Program Files\Up Box'
program=$(unix "$program_folder")
programs_menu=$(unix "$(winerun cmd /c 'echo %APPDATA%' </dev/null | tr -d '\r')")'/Microsoft/Windows/Start Menu/Programs'

# stage <version> [sed expression for its definition]
stage() {
  local dist=$QEL_ARTIFACTS/up-box-$1
  rm -rf "$dist"
  mkdir -p "$dist"
  sed -e "${2:-}" "$fixture/v$1/QELset.dat" >"$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  cp -r "$fixture/v$1/payload/." "$dist/"
  cp "$setup" "$dist/Setup.exe"
  printf '%s' "$dist"
}

# install <dist> <expected exit code> [switches...]; QEL_ENV may name a
# test hook (NAME=value) for Setup's environment.
install() {
  local dist=$1 expected=$2
  shift 2
  rc=0
  (cd "$dist" && env ${QEL_ENV:+"$QEL_ENV"} "$QEL_WINERUN" "$dist/Setup.exe" /SILENT "/D=$program_folder" "$@" \
    </dev/null) || rc=$?
  tr -d '\r' 2>/dev/null <"$program/QELLastInstallLog.txt" >"$QEL_ARTIFACTS/upgrade-last-log.txt" || true
  [ "$expected" = any ] || [ "$rc" = "$expected" ] || fail "$(basename "$dist") ended with $rc, expected $expected"
}

# value <entry> <name>: a value of an installed-programs entry.
value() {
  winerun reg query "$uninstall_root\\$1" /v "$2" /reg:32 </dev/null 2>/dev/null | tr -d '\r' | grep -F "$2" |
    sed 's/^ *[^ ]* *REG_[A-Z_]* *//'
}
entry_exists() { winerun reg query "$uninstall_root\\$1" /reg:32 </dev/null >/dev/null 2>&1; }
box_version() {
  winerun reg query 'HKCU\Software\Up Box' /v Version </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}

uninstall() {
  local quiet uninstaller definition
  quiet=$(value "$1" QuietUninstallString)
  [ -n "$quiet" ] || fail "$1 has no quiet uninstall command"
  uninstaller=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")
  definition=$(sed -E 's/^"[^"]*" "([^"]*)".*/\1/' <<<"$quiet")
  rc=0
  winerun "$uninstaller" "$definition" /AUTO </dev/null || rc=$?
  [ "$rc" = 0 ] || fail "the uninstall of $1 ended with $rc"
}

snapshot() {
  local root
  for root in "$program" "$programs_menu/Up Box"; do
    [ -e "$root" ] || { echo "absent: $root"; continue; }
    (cd "$root" && find . -printf "$root %y %p\n" | sort && find . -type f -exec md5sum {} + | sort)
  done
  winerun reg query "$uninstall_root" /reg:32 </dev/null | tr -d '\r' | grep -i 'Up Box' || true
  box_version || true
}

before=$(snapshot)
v1=$(stage 1)

# upgrade_round <destination of the data folder>
upgrade_round() {
  local kept=$1 v2
  v2=$(stage 2 "s/<TO> data\r\$/<TO> $kept\r/")
  install "$v1" 0
  entry_exists 'Up Box 1.0' || fail "1.0 has no entry"
  [ "$(box_version)" = 1.0 ] || fail "1.0 wrote no registry value"
  [ -f "$programs_menu/Up Box/Up Box.lnk" ] || fail "1.0 made no shortcut"
  printf "the user's database\r\n" >"$program/data/user.db"

  install "$v2" 0
  grep -qF 'The OLD version was removed' "$QEL_ARTIFACTS/upgrade-last-log.txt" ||
    fail "the log does not show the removal of 1.0"
  entry_exists 'Up Box 1.0' && fail "1.0's entry is still there"
  entry_exists 'Up Box 2.0' || fail "2.0 has no entry"
  [ "$(tr -d '\r' <"$program/app.txt")" = 'Up Box 2.0' ] || fail "app.txt is not 2.0's"
  [ -f "$program/new.txt" ] || fail "2.0's new file is missing"
  [ ! -e "$program/old-only.txt" ] || fail "1.0's own file was left"
  [ "$(tr -d '\r' <"$program/$kept/user.db")" = "the user's database" ] || fail "the database was not kept in $kept"
  [ -f "$program/$kept/defaults.ini" ] || fail "1.0's data file was not kept in $kept"
  [ "$(box_version)" = 2.0 ] || fail "the registry value is not 2.0's"
  [ -f "$programs_menu/Up Box/Up Box.lnk" ] || fail "2.0 made no shortcut"
  ls "$(unix "$(winerun cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")" | grep -q '^QELUpgradeTemp' &&
    fail "an upgrade folder was left in the temp folder"
  echo "upgraded 1.0 to 2.0, the data folder kept in $kept"

  uninstall 'Up Box 2.0'
  local left
  left=$(diff <(echo "$before") <(snapshot) | grep '^[<>]' | grep -v -e "/$kept" -e "^> $program d \.$" \
    -e "^< absent: $program\$" || true)
  [ -z "$left" ] || fail "the uninstall of 2.0 left: $left"
  rm -rf "$program"
  echo "uninstalled 2.0: the computer as before 1.0, but for the kept data"
}

upgrade_round data
upgrade_round kept

# ---- The refusals.
v2=$(stage 2)
install "$v2" 0
install "$v1" 36
install "$v2" 12
entry_exists 'Up Box 2.0' || fail "a refused run removed 2.0"
uninstall 'Up Box 2.0'
rm -rf "$program"
install "$v2" 20 /UO
entry_exists 'Up Box 2.0' && fail "an upgrade-only run installed with nothing to upgrade"
echo "refused: older over newer (36), the same again (12), upgrade-only with nothing to upgrade (20)"

# ---- 1.0's uninstaller cannot remove a file held open: the upgrade ends
# with 9 and the data is back where it was.
install "$v1" 0
printf "the user's database\r\n" >"$program/data/user.db"
out=$QEL_ARTIFACTS/upgrade-holder.out
: >"$out"
start_bg "$holder" "$program_folder"'\app.txt' 120 </dev/null >"$out"
holding=$!
for _ in $(seq 150); do
  grep -q holding "$out" && break
  sleep 0.2
done
grep -q holding "$out" || fail "qel_hold_file does not hold app.txt: $(cat "$out")"
install "$v2" 9
kill "$holding" 2>/dev/null || true
wait "$holding" 2>/dev/null || true
[ "$(tr -d '\r' <"$program/data/user.db")" = "the user's database" ] || fail "the database is not back"
[ -f "$program/data/defaults.ini" ] || fail "1.0's data file is not back"
entry_exists 'Up Box 1.0' || fail "1.0's entry is gone after a failed removal"
entry_exists 'Up Box 2.0' && fail "2.0 was installed after a failed removal"
uninstall 'Up Box 1.0'
rm -rf "$program"
echo "a failed removal of 1.0: exit 9, the data back in place"

# ---- The upgrade cut off after every third journal record: the next Setup
# (1.0's own, which then finds 1.0 installed and ends with 12) puts 1.0 back.
crashed=$((57005 % 256))
v1_state() {
  snapshot
  winerun reg query "$uninstall_root\\Up Box 1.0" /s /reg:32 </dev/null 2>/dev/null | tr -d '\r' | grep REG_ || true
}
install_v1() {
  install "$v1" 0
  printf "the user's database\r\n" >"$program/data/user.db"
  as_installed=$(v1_state)
}
install_v1
points=0
for n in $(seq 1 3 400); do
  QEL_ENV="QELTEST_CRASH_AFTER_RECORD=$n" install "$v2" any || true
  [ "$rc" = "$crashed" ] || break
  points=$((points + 1))
  install "$v1" any
  case $rc in
    12)
      now=$(v1_state)
      [ "$now" = "$as_installed" ] ||
        fail "cut off after record $n, 1.0 did not come back: $(diff <(echo "$as_installed") <(echo "$now"))" ;;
    36) # the run had committed: 2.0 stands
      entry_exists 'Up Box 2.0' || fail "cut off after record $n: 36 without 2.0's entry"
      uninstall 'Up Box 2.0'
      rm -rf "$program"
      install_v1 ;;
    *) fail "cut off after record $n, the next Setup ended with $rc" ;;
  esac
done
[ "$rc" = 0 ] || fail "the upgrade not cut off ended with $rc"
[ "$points" -gt 5 ] || fail "only $points crash points were reached"
entry_exists 'Up Box 2.0' || fail "the upgrade not cut off left no entry"
[ "$(tr -d '\r' <"$program/data/user.db")" = "the user's database" ] || fail "the database was not kept"
uninstall 'Up Box 2.0'
rm -rf "$program"
echo "cut off at $points points: each time 1.0 came back with the user's database"
