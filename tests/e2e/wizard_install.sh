#!/usr/bin/env bash
# Interactive installs through the wizard, clicked as a user would:
#  - the example product: Next on the folder screen installs, the finish
#    screen's OK ends with 0 (the readme box unticked), the product is there;
#  - Cancel on the first screen ends with 22 and installs nothing;
#  - a product with a licence (WIZARD3): Next stays locked until "agree",
#    Back returns to the folder screen and the licence starts at "disagree"
#    again; agreed, it installs.
# Screenshots of every screen are kept.
#   wizard_install.sh <Setup.exe> <qelpack.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

unix() { winerun winepath -u "$1" </dev/null | tr -d '\r'; }

# stage <name> <definition folder>: a distribution folder with the
# definition and its files beside Setup.exe.
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  cp -r "$2/." "$dist/"
  [ -d "$dist/payload" ] && cp -r "$dist/payload/." "$dist/" && rm -r "$dist/payload"
  : >"$dist/bp-qelsetflag.dat"
  cp "$setup" "$dist/Setup.exe"
  printf '%s' "$dist"
}

# start_setup <dist>: Setup started interactively in its folder; its pid in $pid.
start_setup() {
  cd "$1"
  start_bg "$1/Setup.exe" </dev/null
  pid=$!
  cd - >/dev/null
}
# texts_of <caption>: the window's control texts, one per line.
texts_of() { driver texts "$1" | tr -d '\r'; }
shows() { grep -qF "$2" <<<"$(texts_of "$1")" || fail "\"$1\" does not show \"$2\": $(texts_of "$1")"; }
# wait_for_text <caption> <text>: up to 60 s.
wait_for_text() {
  for _ in $(seq 300); do
    grep -qF "$2" <<<"$(texts_of "$1" 2>/dev/null)" && return 0
    sleep 0.2
  done
  fail "\"$1\" never showed \"$2\": $(texts_of "$1")"
}
finish() {
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = "$1" ] || fail "Setup ended with $rc, expected $1"
}

# ---- The example product: Next, then OK.
caption='Hello Example Install'
dist=$(stage hello "$QEL_SOURCE_DIR/examples/hello")
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard1-folder.png" || true
shows "$caption" 'Welcome to the install wizard for Hello Example 1.0'
shows "$caption" 'This will install Hello Example on your computer in the following folder:'
shows "$caption" 'Hello Example 1.0'
driver click "$caption" 'Next >'
wait_for_text "$caption" 'Hello Example 1.0 has been successfully installed on your computer!'
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard1-finished.png" || true
driver click "$caption" 'Open the README file when you click OK'  # untick: no notepad
driver click "$caption" 'OK'
finish 0
location=$(winerun reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Hello Example 1.0' \
  /v InstallLocation /reg:32 </dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ -n "$location" ] || fail "no installed-programs entry"
[ -f "$(unix "$location")/readme.txt" ] || fail "readme.txt is not in $location"
echo "example product: installed through the wizard"

# ---- Cancel on the first screen.
caption='Wizard Box Install'
dist=$(stage wizard-box "$QEL_SOURCE_DIR/tests/fixtures/install/wizard")
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Cancel'
finish 22
winerun reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Wizard Box 1.0' /reg:32 </dev/null \
  >/dev/null 2>&1 && fail "a cancelled wizard registered the product"
echo "cancel before installing: exit 22, nothing installed"

# ---- The licence: locked until agreed; Back and forth.
start_setup "$dist"
driver wait "$caption" 60000 || fail "no wizard"
driver click "$caption" 'Next'
wait_for_text "$caption" 'These are the terms of the Wizard Box.'
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard3-licence.png" || true
shows "$caption" 'License Agreement'
driver click "$caption" 'Next' 2>/dev/null && fail "Next was not locked on the licence screen"
driver click "$caption" 'I have read this, understand it, and agree to it'
sleep 0.3
driver click "$caption" 'Back'
wait_for_text "$caption" 'Welcome to the install wizard for Wizard Box'
driver click "$caption" 'Next'
wait_for_text "$caption" 'These are the terms of the Wizard Box.'
driver click "$caption" 'Next' 2>/dev/null && fail "Back left the licence agreed"
driver click "$caption" 'I have read this, understand it, and agree to it'
sleep 0.3
driver click "$caption" 'Next'
wait_for_text "$caption" 'Wizard Box 1.0 has been successfully installed on your computer!'
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard3-finished.png" || true
driver click "$caption" 'OK'
finish 0
echo "licence: Next locked until agreed, Back returns, agreed it installs"
echo "wizard check passed"
