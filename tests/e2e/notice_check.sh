#!/usr/bin/env bash
# The notice dialog as the user meets it: each button set answered by each of
# its buttons, the close box, the restart check box, and a picture of each kind.
#   notice_check.sh <qel_notice_demo.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
demo=$1
caption='Notice Demo'
restart_box='Do not restart now - I will restart later'
pid=
# A failed check must not leave its notice waiting for the wrapper's time limit.
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

# show <demo arguments...>: starts the demo and waits for its notice.
show() {
  start_bg "$demo" "$@"
  pid=$!
  driver wait "$caption" 30000 || fail "no notice for: $*"
}

# answered <expected exit code> <what>: the demo ended with that answer.
answered() {
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = "$1" ] || fail "$2: the notice answered $rc, expected $1"
}

# The visible buttons' captions, left to right (the order Tab takes).
buttons() { driver texts "$caption" | sed -n 's/^Button|//p' | grep -vxF "$restart_box" | paste -sd, -; }

# picture <name> [xp]: keeps a screenshot and checks the picture at the top
# left: the Windows 7 one is a blue disc, the XP one a white balloon with a
# blue sign (the window's grey background has no blue at all).
picture() {
  local file=$QEL_ARTIFACTS/$1.png blue
  sleep 0.5  # let the window finish painting
  driver screenshot "$caption" "$(winpath "$file")" >/dev/null
  blue=$(convert "$file" -crop 70x70+0+30 +repage -fx '(b-r>0.25)?1:0' -format '%[fx:round(mean*w*h)]' info:)
  if [ "${2:-}" = xp ]; then
    [ "$blue" -gt 50 ] && [ "$blue" -lt 500 ] || fail "$1: no XP picture ($blue blue pixels)"
  else
    [ "$blue" -gt 1000 ] || fail "$1: no Windows 7 picture ($blue blue pixels)"
  fi
}

# Each button of each set: arguments | the buttons, left to right | button pressed | answer.
while IFS='|' read -r args row press expected <&3; do
  # shellcheck disable=SC2086
  show $args
  seen=$(buttons)
  [ "$seen" = "$row" ] || fail "set '$args' shows '$seen', expected '$row'"
  [ "$press" = "${row%%,*}" ] && picture "set-${args// /-}"
  driver click "$caption" "$press"
  answered "$expected" "set '$args', $press"
done 3<<'CASES'
0|OK|OK|1
1|Cancel,OK|OK|1
1|Cancel,OK|Cancel|2
3|Cancel,Yes,No|Cancel|2
3|Cancel,Yes,No|Yes|6
3|Cancel,Yes,No|No|7
3 swap|Cancel,No,Yes|Yes|6
4|Yes,No|Yes|6
4|Yes,No|No|7
4 swap|No,Yes|No|7
4 swap|No,Yes|Yes|6
CASES

# The close box: the Cancel button's answer, the lone OK's, or no closing at all.
while IFS='|' read -r args expected <&3; do
  show "$args"
  driver close "$caption"
  answered "$expected" "set $args closed with the close box"
done 3<<'CASES'
3|2
1|2
0|1
CASES

show 4
driver close "$caption"
sleep 1
driver wait "$caption" 500 || fail "the Yes/No notice closed with its close box"
driver click "$caption" Yes
answered 6 "Yes/No notice after a refused close"

# The restart offer: OK restarts unless the box is ticked.
show 0 restart
picture restart
driver texts "$caption" | grep -qxF "Button|$restart_box" || fail "the restart check box is missing"
driver click "$caption" OK
answered 101 "OK with the restart box clear"
show 0 restart
driver click "$caption" "$restart_box"
driver click "$caption" OK
answered 1 "OK with the restart box ticked"

# Windows XP's pictures, a long message, and the caption of an untitled notice.
show 3 xp
picture xp-question xp
driver click "$caption" No
answered 7 "XP question"
show 0 xp long
picture xp-information-long xp
driver click "$caption" OK
answered 1 "XP information, long message"
start_bg "$demo" 0 untitled
pid=$!
driver wait Notice 30000 || fail "an untitled notice is not captioned Notice"
driver click Notice OK
answered 1 "untitled notice"
echo "notice check passed"
