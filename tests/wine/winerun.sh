#!/usr/bin/env bash
# Runs one Windows program inside the test run's Wine session (prefix and
# display made by wine-session.sh) and passes its exit code through.
#
#   winerun.sh [--session FILE] [--timeout SECONDS] program.exe [arguments...]
#
# The session file comes from --session or QEL_WINE_SESSION. The program is
# killed after QEL_WINE_TIMEOUT seconds (default 120), --timeout overrides;
# a timeout gives exit code 124.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=wine-tools.sh
. "$here/wine-tools.sh"

session=${QEL_WINE_SESSION:-}
limit=${QEL_WINE_TIMEOUT:-120}
while [ $# -gt 0 ]; do
  case "$1" in
    --session) session=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: winerun.sh [--session FILE] [--timeout SECONDS] program.exe [arguments...]" >&2
  exit 2
fi
if [ -z "$session" ] || [ ! -f "$session" ]; then
  echo "winerun: no Wine session '${session}': run the tests through ctest (its fixture" \
       "starts one) or tests/wine/wine-session.sh start <file>" >&2
  exit 2
fi

WINEPREFIX='' DISPLAY=''
# shellcheck disable=SC1090
. "$session"
export WINEPREFIX DISPLAY
export WINEDEBUG=-all
# Otherwise every shortcut a program makes also becomes a desktop file outside the prefix.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
# Wine converts the command line from the Unix locale: UTF-8 keeps non-ASCII arguments intact.
export LC_ALL=C.UTF-8

# -k: a program that ignores SIGTERM is killed 5 s later.
exec timeout -k 5 "$limit" "$QEL_WINE" "$@"
