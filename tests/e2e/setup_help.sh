#!/usr/bin/env bash
# Setup.exe /? and /help (any letter case) show the command-line help in a
# Unicode message box and end with exit code 0 when OK is pressed.
#   setup_help.sh <Setup.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
caption='Installer Command-Line Help'

expected_lines=(
  'This installer was created with QEL Setup (https://qelsetup.example.com)'
  ''
  'Command-line switches:'
  "/PASSIVE - Perform passive install (just notice stating it's installing)"
  '/SILENT or /QUIET - Perform fully silent install'
  '/NORESTART - For passive/silent installs, never auto restart the computer'
  '/NOAUTORUN - For passive/silent installs, do not auto run program at end of install'
  '/D="some path" - For non-patch installs, specifies a different default installation folder'
  '/SHOWLOG - Keep log file and show when installer closes'
  '/ALLUSERS - Change all shortcuts to be for all users on the computer'
  '/CURRENTUSER - Change all shortcuts to be for the current user only'
  '/SRN - Do not create a system restore point before install'
  '/SRY - Attempt to create a system restore point before install'
  '/BYPASSCHECKS - Bypass most prerequisite checks'
  '/NOERRORFILE - Ignore all file-related errors'
  '/LANGFORCE:languagename - Specifies a language to use for display if available/able (i.e. /LANGFORCE:english)'
  '/DIAG - Create and show a diagnostic log'
)

for switch in '/?' '/help' '/HeLp'; do
  start_bg "$setup" "$switch"
  pid=$!
  driver wait "$caption" 30000 || fail "no help window for $switch"
  texts=$(driver texts "$caption")
  # The message is the static text of the box that is not its icon; its lines
  # end with CR LF.
  message=$(awk '/^Static\|./{found=1; sub(/^Static\|/, "")} found && /^--END--/{exit} found{print}' <<<"$texts" | tr -d '\r')
  mapfile -t actual <<<"$message"
  [ "${#actual[@]}" = "${#expected_lines[@]}" ] ||
    fail "$switch: ${#actual[@]} help lines, expected ${#expected_lines[@]}: $message"
  for i in "${!expected_lines[@]}"; do
    [ "${actual[$i]}" = "${expected_lines[$i]}" ] || fail "$switch: line $((i + 1)) is '${actual[$i]}'"
  done
  if [ "$switch" = '/?' ]; then
    driver screenshot "$caption" "$(winpath "$QEL_ARTIFACTS/setup-help.png")" >/dev/null
  fi
  driver click "$caption" 'OK'
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "$switch: Setup ended with $rc, expected 0"
done
echo "help check passed"
