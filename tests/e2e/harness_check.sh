#!/usr/bin/env bash
# The harness end to end: wrapper, session display, driver and exit codes.
#   harness_check.sh <e2e_msgbox.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
program=$1
caption='Harness Check ✓'

# A window that does not exist is reported as missing, not found.
if driver wait 'Harness Check ✗' 300; then fail "wait found a window that does not exist"; fi

start_bg "$program"
pid=$!
driver wait "$caption" 30000 || fail "the message box did not appear"

texts=$(driver texts "$caption")
printf '%s\n' "$texts" >"$QEL_ARTIFACTS/texts.txt"
grep -q 'Line two' <<<"$texts" || fail "texts lacks the message's second line: $texts"
grep -q '^Button|OK$' <<<"$texts" || fail "texts lacks the OK button: $texts"

shot=$(driver screenshot "$caption" "$(winpath "$QEL_ARTIFACTS/msgbox.png")")
echo "screenshot: $shot"
picture=$QEL_ARTIFACTS/msgbox.png
[ -f "$picture" ] || picture=$QEL_ARTIFACTS/msgbox.bmp
# A real picture of the box has its text and frame, so more than a few colours.
colours=$(identify -format '%k' "$picture")
[ "$colours" -gt 2 ] || fail "the screenshot $picture is blank ($colours colours)"

if driver click "$caption" 'Cancel'; then fail "click pressed a button that does not exist"; fi
driver click "$caption" 'OK'
rc=0
wait "$pid" || rc=$?
[ "$rc" = 7 ] || fail "the program ended with $rc, expected 7 (OK pressed)"
# A crash ends the program with its exception code (0xC0000005, whose low byte
# is what a Unix exit status keeps) instead of a debugger prompt that waits.
rc=0
QEL_WINE_TIMEOUT=30 winerun "$program" crash || rc=$?
[ "$rc" = 5 ] || fail "the crashing program ended with $rc, expected 5 (124: it hung)"
echo "harness check passed"
