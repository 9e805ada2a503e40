#!/usr/bin/env bash
# One Wine session for one test run: a fresh prefix in a temporary folder, its
# wine server kept alive for the whole run, and a private Xvfb display.
#
#   wine-session.sh start <session-file>   create both, write the session file
#   wine-session.sh stop  <session-file>   stop that server and that Xvfb, delete the prefix
#
# ctest runs "start" as the fixture's set-up test and "stop" as its clean-up test;
# winerun.sh reads the session file to run each Windows program inside it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=wine-tools.sh
. "$here/wine-tools.sh"

say() { printf 'wine-session: %s\n' "$*" >&2; }

stop_session() {
  local file=$1
  [ -f "$file" ] || { say "no session file $file, nothing to stop"; return 0; }
  local WINEPREFIX='' QEL_XVFB_PID='' QEL_WINE_SERVER_DIR=''
  # shellcheck disable=SC1090
  . "$file"
  if [ -n "$WINEPREFIX" ] && [ -d "$WINEPREFIX" ]; then
    # Only the server of this prefix; -w then waits until it and its processes are gone.
    WINEPREFIX=$WINEPREFIX "$QEL_WINESERVER" -k >/dev/null 2>&1 || true
    WINEPREFIX=$WINEPREFIX timeout 30 "$QEL_WINESERVER" -w >/dev/null 2>&1 || true
  fi
  if [ -n "$QEL_XVFB_PID" ] && [ "$(cat "/proc/$QEL_XVFB_PID/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$QEL_XVFB_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$QEL_XVFB_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$QEL_XVFB_PID" 2>/dev/null || true
  fi
  # Delete only what "start" made (the name pattern guards against a damaged file).
  case "$WINEPREFIX" in */qel-wine.*) rm -rf -- "$WINEPREFIX" ;; esac
  case "$QEL_WINE_SERVER_DIR" in /*/wine-*) rm -rf -- "$QEL_WINE_SERVER_DIR" ;; esac
  rm -f -- "$file"
  say "stopped (prefix $WINEPREFIX)"
}

start_session() {
  local file=$1
  mkdir -p "$(dirname "$file")"
  # A run that was interrupted before its clean-up leaves its session behind.
  [ -f "$file" ] && stop_session "$file"
  local log="${file%.env}.log"
  : >"$log"
  trap 'say "failed; its log $log:"; cat "$log" >&2' ERR

  local prefix
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/qel-wine.XXXXXX")

  # Xvfb picks a free display number itself and reports it through -displayfd
  # once it accepts connections. Its output goes to the log, never to ctest's
  # pipe, or ctest would wait for Xvfb to end before finishing this test.
  local dispfile="$prefix.display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dispfile" </dev/null >>"$log" 2>&1 &
  local xpid=$!
  local display=''
  for _ in $(seq 300); do
    display=$(head -n1 "$dispfile" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$dispfile"
  if [ -z "$display" ]; then
    kill "$xpid" 2>/dev/null || true
    rm -rf -- "$prefix"
    say "Xvfb did not start"
    return 1
  fi

  # Written before Wine fills the prefix, so that "stop" (which ctest runs even
  # when this set-up fails) can clean up after a failure below.
  {
    printf 'WINEPREFIX=%q\n' "$prefix"
    printf 'DISPLAY=%q\n' ":$display"
    printf 'QEL_XVFB_PID=%q\n' "$xpid"
  } >"$file"

  export WINEPREFIX=$prefix DISPLAY=":$display" WINEDEBUG=-all LC_ALL=C.UTF-8
  # No desktop files outside the prefix, and no offer to download Mono or Gecko.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

  # A persistent server: every program of the run joins it, instead of each one
  # starting and shutting down a server of its own.
  "$QEL_WINESERVER" -p </dev/null >>"$log" 2>&1
  timeout 300 "$QEL_WINE" wineboot -i </dev/null >>"$log" 2>&1

  local aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  local aedebug32='HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'
  local k
  {
    # Windows 10 unless a test asks otherwise. winecfg also rewrites the version
    # values under HKLM\...\Windows NT\CurrentVersion (a new prefix says Windows 7
    # there), so the API and the registry agree; the per-user value then names it
    # explicitly, as winecfg itself no longer does.
    "$QEL_WINE" winecfg /v win10
    "$QEL_WINE" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f
    # Xvfb runs no window manager. Wine paints captions and frames itself, so
    # screenshots show what a user sees, and leaves its windows unmanaged:
    # otherwise it waits 2 s for a window manager's answer each time a window
    # is hidden or destroyed.
    "$QEL_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f
    "$QEL_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    # A crashing program must end at once with its exception code. With Auto
    # "0" Wine first asks "Do you wish to debug it?" in a message box that
    # nobody answers; with Auto "1" it starts the Debugger command, which is
    # empty, so nothing starts and the process ends.
    # The faces the language file names, as a Windows has them: Wine has no
    # Arial and no Japanese UI font of its own; the Debian fonts stand in
    # under their Windows names.
    "$QEL_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f
    "$QEL_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /t REG_SZ \
      /d 'IPAPGothic' /f
    for k in "$aedebug" "$aedebug32"; do
      "$QEL_WINE" reg add "$k" /v Auto /t REG_SZ /d 1 /f
      "$QEL_WINE" reg add "$k" /v Debugger /t REG_SZ /d '' /f
    done
  } </dev/null >>"$log" 2>&1

  # Wine links the user's Desktop, Documents and the like to the Linux home
  # folder; real folders of the prefix keep every test inside it.
  local link
  for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm -f -- "$link"
      mkdir -p -- "$link"
    fi
  done

  # Debian's wine server keeps its socket in a temporary folder named in the prefix.
  if [ -f "$prefix/wineserver" ]; then
    local sdir
    sdir=$(cat "$prefix/wineserver")
    case "$sdir" in /*) ;; *) sdir="${TMPDIR:-/tmp}/$sdir" ;; esac
    printf 'QEL_WINE_SERVER_DIR=%q\n' "$sdir" >>"$file"
  fi
  say "prefix $prefix, display :$display (Xvfb pid $xpid)"
}

case "${1:-}" in
  start) [ $# -eq 2 ] || { say "usage: $0 start <session-file>"; exit 2; }; start_session "$2" ;;
  stop) [ $# -eq 2 ] || { say "usage: $0 stop <session-file>"; exit 2; }; stop_session "$2" ;;
  *) say "usage: $0 start|stop <session-file>"; exit 2 ;;
esac
