#!/usr/bin/env bash
# Definition errors as a user meets them: every one ends Setup.exe with its
# message and exit code 2 — shown in an interactive run; in a silent run, which
# nobody watches, no window waits and the message is in the silent error file.
# The packing command refuses each with Setup's message and exit code. A
# definition Setup cannot read ends with language text 34 and exit 1; a silent
# upgrade-only run with nothing to upgrade ends with 20 and leaves its reason
# in the silent error file.
#   definition_errors.sh <Setup.exe> <qelpack.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
qelpack=$2
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

size_unit=' setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number'
speed_unit=' setting must specify M or G (for megahertz or gigahertz) after number'
gone=' is no longer supported in QEL Setup. Its functionality is implemented elsewhere. Please read the Version Changes section of QEL Setup Help for v6.0.'
missing_values='Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.'
missing_sections='Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup aborted.'
text34='Setup Error! This setup program could not access one or more of the files it needed. If you received this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before running Setup.'

# definition <section> <line>: a small valid definition with <line> added to
# <section>; section RAW: <line> is the whole text (\n between lines).
definition() {
  local section=$1 line=$2 s
  if [ "$section" = RAW ]; then
    printf '%b' "$line" | sed 's/$/\r/'
    return
  fi
  for s in PROGRAMINFO PREREQUISITES GUI MISCELLANEOUS INSTALL; do
    printf '<%s>\r\n' "$s"
    case $s in
      PROGRAMINFO) printf 'NAME:Broken Box\r\nVERSION:1.0\r\n' ;;
      INSTALL) printf 'readme.txt <TO> <PROGRAMFOLDER>\\readme.txt\r\n' ;;
    esac
    [ "$s" = "$section" ] && printf '%b\r\n' "$line"
    printf '</%s>\r\n' "$s"
  done
}

# stage <name> <definition text on stdin>: Setup.exe with that definition
# beside it and the flag file that makes Setup read it.
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  cat >"$dist/QELset.dat"
  : >"$dist/bp-qelsetflag.dat"
  cp "$setup" "$dist/Setup.exe"
  printf '%s' "$dist"
}

# expect_message <dist> <arguments> <caption> <message> <exit code>
expect_message() {
  local dist=$1 args=$2 caption=$3 message=$4 expected=$5 texts rc=0
  # shellcheck disable=SC2086
  (cd "$dist" && exec "$QEL_WINERUN" "$dist/Setup.exe" $args) &
  pid=$!
  driver wait "$caption" 30000 || fail "$(basename "$dist") $args: no '$caption' window"
  texts=$(driver texts "$caption" | tr -d '\r')
  grep -qF -- "$message" <<<"$texts" || fail "$(basename "$dist") $args: '$caption' shows: $texts"
  driver click "$caption" OK
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = "$expected" ] || fail "$(basename "$dist") $args: exit $rc, expected $expected"
}

temp_unix=$(winerun winepath -u "$(winerun cmd /c 'echo %TEMP%' | tr -d '\r')" | tr -d '\r')
error_file=$temp_unix/qelreturnerror.dat

# expect_silent <dist> <message> <exit code>: a silent run ends by itself
# (no window waits for a click) and leaves the message in the error file.
expect_silent() {
  local dist=$1 message=$2 expected=$3 rc=0 first
  rm -f "$error_file"
  (cd "$dist" && timeout 60 "$QEL_WINERUN" "$dist/Setup.exe" /SILENT) || rc=$?
  [ "$rc" != 124 ] || fail "$(basename "$dist") /SILENT: still waiting after 60 s"
  [ "$rc" = "$expected" ] || fail "$(basename "$dist") /SILENT: exit $rc, expected $expected"
  [ -f "$error_file" ] || fail "$(basename "$dist") /SILENT: no silent error file"
  first=$(iconv -f UTF-16 -t UTF-8 "$error_file" | tr -d '\r' | sed -n 1p)
  grep -qF -- "$message" <<<"$first" || fail "$(basename "$dist") /SILENT: error file says: $first"
}

# expect_packing_refused <dist> <message> <exit code>: the packing command
# refuses the same definition with Setup's message and exit code.
payload=$QEL_ARTIFACTS/payload
mkdir -p "$payload"
printf 'read me\r\n' >"$payload/readme.txt"
expect_packing_refused() {
  local dist=$1 message=$2 expected=$3 rc=0 err
  rm -rf "$dist/packed"
  err=$(winerun "$qelpack" "$(winpath "$dist/QELset.dat")" "$(winpath "$payload")" "$(winpath "$dist/packed")" 2>&1) ||
    rc=$?
  [ "$rc" = "$expected" ] || fail "$(basename "$dist"): qelpack exit $rc, expected $expected: $err"
  grep -qF -- "$message" <<<"$err" || fail "$(basename "$dist"): qelpack says: $err"
  [ ! -e "$dist/packed" ] || fail "$(basename "$dist"): qelpack packed a refused definition"
}

n=0
while IFS='|' read -r section line shown message <&3; do
  n=$((n + 1))
  caption=Notice
  [ "$shown" = box ] && caption=Error
  dist=$(definition "$section" "$line" | stage "case$n")
  expect_message "$dist" '' "$caption" "$message" 2
  expect_silent "$dist" "$message" 2
  expect_packing_refused "$dist" "$message" 2
  echo "case $n ($section $line): exit 2 with its message, interactive, silent and packing"
done 3<<CASES
RAW|<PROGRAMINFO>\nNAME:x\n</PROGRAMINFO>|notice|$missing_sections
RAW|<PROGRAMINFO>\nNAME:x\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\\\\r.txt|notice|$missing_sections
RAW|<PROGRAMINFO>\nVERSION:1\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\\\\r.txt\n</INSTALL>|notice|QELset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section.
PREREQUISITES|HD:500|box|HD:$size_unit
PREREQUISITES|RAM:512|box|RAM:$size_unit
PREREQUISITES|CPU:2|box|CPU:$speed_unit
PREREQUISITES|CPUALL:3|box|CPUALL:$speed_unit
PREREQUISITES|VIDEORES:1024|box|VIDEORES: setting must be in format like 800x600, etc.
PREREQUISITES|DOTNETVERSION:4.0|box|DOTNETVERSION$gone
PREREQUISITES|IEVERSION:6|box|IEVERSION$gone
PREREQUISITES|FLASHOCXVERSION:9|box|FLASHOCXVERSION$gone
PREREQUISITES|ADMINBYNONADMINBACKUP:1|box|QELSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See help for further info.
PREREQUISITES|CUSTOMPREREQUISITE:Runtime|box|QELSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section.
PROGRAMINFO|UNINSTALLSUPPORT:99999|notice|$missing_values
MISCELLANEOUS|AUTOKEEPEXTRAFILES:some|notice|$missing_values
INSTALL|*.dll <TO> <SYSTEMFOLDER32BIT>\\\\|notice|QELset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.
RAW|<PROGRAMINFO>\nNAME:x\n</PROGRAMINFO>\n<INSTALL>\n</INSTALL>|notice|$missing_values
PREREQUISITES|BYPASSADMINCHECK:1\r\nALLOWNONADMIN:1|notice|QELSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1 setting if you also use the ALLOWNONADMIN:1 setting.
CASES

# A definition Setup cannot read: none at all, or a QELset.dat beside a
# Setup.exe that carries none, without the flag file.
alone=$QEL_ARTIFACTS/alone
mkdir -p "$alone"
cp "$setup" "$alone/Setup.exe"
expect_message "$alone" '' Notice "$text34" 1
expect_silent "$alone" "$text34" 1
definition PROGRAMINFO 'VERSION:2' >"$alone/QELset.dat"
expect_silent "$alone" "$text34" 1
echo "unreadable definition: text 34 and exit 1"

# Upgrade only, nothing to upgrade, silent: exit 20 and the silent error file.
rm -f "$error_file"
dist=$(definition PROGRAMINFO 'TYPE:UPGRADEONLY' | stage upgrade-only)
rc=0
(cd "$dist" && winerun "$dist/Setup.exe" /SILENT) || rc=$?
[ "$rc" = 20 ] || fail "silent upgrade-only run ended with $rc, expected 20"
[ -f "$error_file" ] || fail "no silent error file"
iconv -f UTF-16 -t UTF-8 "$error_file" | tr -d '\r' >"$QEL_ARTIFACTS/qelreturnerror.txt"
mapfile -t lines <"$QEL_ARTIFACTS/qelreturnerror.txt"
[ "${lines[0]}" = 'Error: No previous installation could be found to upgrade. This installation is an upgrade for prior versions and no such version could be found.' ] ||
  fail "silent error file, line 1: ${lines[0]}"
[ "${lines[1]}" = ENGLISH ] && [ -z "${lines[2]}" ] && [ -n "${lines[3]}" ] ||
  fail "silent error file: ${lines[*]}"
echo "silent upgrade-only run: exit 20 and the silent error file"
echo "definition errors check passed"
