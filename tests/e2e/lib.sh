# shellcheck shell=bash
# Helpers for end-to-end scripts; source it first:
#   . "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
# Each script runs with bash -e: the first failing command fails the test.
set -euo pipefail

# A failure shows what was on the screen then (a dialog nobody expected).
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  if [ -n "${QEL_TESTDRIVER:-}" ]; then
    echo "the windows on the screen:" >&2
    "$QEL_WINERUN" --timeout 20 "$QEL_TESTDRIVER" windows >&2 </dev/null || true
  fi
  QEL_FAILED=1
  exit 1
}

# A script stopped by a failing command (bash -e) says which one; a script
# that sets its own EXIT trap replaces this one.
trap 'rc=$?; [ "$rc" = 0 ] || [ -n "${QEL_FAILED:-}" ] ||
  printf "STOPPED: \"%s\" ended with %s\n" "$BASH_COMMAND" "$rc" >&2' EXIT

# Runs a Windows program in the session (exit code passed through).
winerun() { "$QEL_WINERUN" "$@"; }

# Runs qeltestdriver: driver wait|texts|click|close|screenshot <caption> ...
driver() { "$QEL_WINERUN" "$QEL_TESTDRIVER" "$@"; }

# The Windows path of a Unix path (Wine's drive Z: is the Unix root).
winpath() { local p; p=$(realpath -m -- "$1"); printf 'Z:%s' "${p//\//\\}"; }

# Starts a Windows program in the background; its pid is in $! as usual.
# Its exit code, in the script's own shell (not in $(...)): rc=0; wait "$pid" || rc=$?
start_bg() { "$QEL_WINERUN" "$@" & }

# pack_example <qelpack.exe> <folder>: packs the example product (examples/hello)
# into a new distribution folder, as an author would.
pack_example() {
  local example=$QEL_SOURCE_DIR/examples/hello
  rm -rf "$2"
  winerun "$1" "$(winpath "$example/QELset.dat")" "$(winpath "$example/payload")" "$(winpath "$2")" >/dev/null ||
    fail "packing the example failed"
}
