#!/usr/bin/env bash
# A startup message of 70 lines, far taller than the screen: the notice stays
# within the screen's work area with its OK button, the message scrolls and
# is complete, and OK lets Setup go on (to its welcome window, whose closing
# ends the run with 22).
#   notice_long_message.sh <Setup.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
caption=Notice
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

dist=$QEL_ARTIFACTS/long-startup-message
mkdir -p "$dist"
cp "$QEL_SOURCE_DIR/tests/fixtures/ui/long-startup-message/"* "$dist/"
: >"$dist/bp-qelsetflag.dat"  # Setup reads a definition file beside it only with this flag
cp "$setup" "$dist/Setup.exe"

(cd "$dist" && exec "$QEL_WINERUN" --timeout 60 "$dist/Setup.exe") &
pid=$!
driver wait "$caption" 30000 || fail "no startup message"
sleep 0.5  # let it paint
driver screenshot "$caption" "$(winpath "$QEL_ARTIFACTS/long-startup-message.png")" >/dev/null

# inside <what> <rect> <area>: the rectangle "l t r b" lies within the area.
inside() {
  local l t r b al at ar ab
  read -r l t r b <<<"$2"
  read -r al at ar ab <<<"$3"
  if [ "$l" -lt "$al" ] || [ "$t" -lt "$at" ] || [ "$r" -gt "$ar" ] || [ "$b" -gt "$ab" ]; then
    fail "$1 ($2) is not within ($3)"
  fi
}
mapfile -t window < <(driver rect "$caption" | tr -d '\r')
mapfile -t ok < <(driver rect "$caption" OK | tr -d '\r')
inside "the notice" "${window[0]}" "${window[1]}"
inside "its OK button" "${ok[0]}" "${window[0]}"
echo "notice within the work area: ${window[0]} in ${window[1]}"

# The whole message is there, first line to last, in a control that scrolls.
texts=$(driver texts "$caption" | tr -d '\r')
for line in 'Line 1 of 70: before you install' 'Line 35 of 70:' 'Line 70 of 70: the last line'; do
  grep -qF -- "$line" <<<"$texts" || fail "the notice lacks '$line': $texts"
done

driver click "$caption" OK
driver close Setup 30000 || fail "no welcome window after the startup message"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 22 ] || fail "Setup ended with $rc after OK and the closed welcome window, expected 22"
echo "long notice check passed"
