#!/usr/bin/env bash
# The welcome window as the user meets it:
#  - closing it while it fades cancels Setup: the process ends with exit
#    code 22 instead of living on without a window;
#  - its title is the application title, taken from the FileDescription of
#    Setup.exe's version information;
#  - its caption is in the language's font, given before the caption is set
#    and the window shows (as the startup gives it) or after it shows.
#   welcome_window.sh <Setup.exe> <qel_welcome_demo.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
demo=$2
fixture=$QEL_SOURCE_DIR/tests/fixtures/ui/welcome
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

# stage <name> [title]: a distribution folder with the welcome definition
# beside Setup.exe, whose FileDescription becomes `title` when one is given
# (same length as Setup's own, so that the version information keeps its
# layout).
stage() {
  local dist=$QEL_ARTIFACTS/$1
  rm -rf "$dist"
  mkdir -p "$dist"
  cp "$fixture/"* "$dist/"
  : >"$dist/bp-qelsetflag.dat"  # Setup reads a definition file beside it only with this flag
  cp "$setup" "$dist/Setup.exe"
  if [ -n "${2:-}" ]; then
    TITLE=$2 perl -0777 -pi -e 'use Encode;
      my $from = encode("UTF-16LE", "QEL Setup installer");
      my $to = encode("UTF-16LE", decode("UTF-8", $ENV{TITLE}));
      die "the title must have as many characters as \"QEL Setup installer\"\n" if length($to) != length($from);
      # The value after the FileDescription key (NUL-ended, padded to four
      # bytes): the same words may stand elsewhere in the program.
      my $key = encode("UTF-16LE", "FileDescription") . "\0\0";
      s/(\Q$key\E(?:\0\0)?)\Q$from\E/$1$to/ or die "no FileDescription \"QEL Setup installer\" in Setup.exe\n";' "$dist/Setup.exe"
  fi
  printf '%s' "$dist"
}

# closed_while_fading <dist> <caption>: starts Setup, closes its welcome
# window the moment it shows (the fade takes over a second, the initial load
# waits 1.5 s more) and expects the cancel's exit code.
closed_while_fading() {
  local dist=$1 caption=$2 rc=0
  # A Setup that lives on after its window is gone is stopped by the time limit (124).
  (cd "$dist" && exec "$QEL_WINERUN" --timeout 40 "$dist/Setup.exe") &
  pid=$!
  driver close "$caption" 30000 || fail "$(basename "$dist"): no welcome window captioned '$caption'"
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = 22 ] || fail "$(basename "$dist"): closing the welcome window ended Setup with $rc, expected 22"
}

# ---- Closing the welcome window while it fades: a cancel, exit code 22.
# Setup's own FileDescription names the authoring tool: the title stays "Setup".
closed_while_fading "$(stage fade)" Setup
echo "closed while fading: exit 22"

# ---- The title: the product's FileDescription (Unicode, not the tool's name).
title='Grüße-Widget Helper'
closed_while_fading "$(stage titled "$title")" "$title"
echo "welcome title: $title"

# ---- The language font on the caption: face, the caption's size, bold,
# charset; given before the window shows and after it. Faces this machine has
# (Wine finds the Linux fonts); a face it lacks gives English its fallback.
while IFS='|' read -r face charset english order expected <&3; do
  caption="Welcome Demo $face $order"
  out=$QEL_ARTIFACTS/font-${face// /-}-$order.txt
  # shellcheck disable=SC2086
  "$QEL_WINERUN" --timeout 40 "$demo" "$caption" "$face" "$charset" "$english" $order >"$out" &
  pid=$!
  driver wait "$caption" 30000 || fail "no welcome demo window '$caption'"
  sleep 0.5  # let it paint
  driver screenshot "$caption" "$(winpath "$QEL_ARTIFACTS/welcome-${face// /-}-$order.png")" >/dev/null
  for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done  # printed once the window shows
  seen=$(tr -d '\r' <"$out")
  [ "$seen" = "$expected" ] || fail "$face $order: the caption's font is '$seen', expected '$expected'"
  echo "caption font ($face, $order): $seen"
  driver close "$caption"
  rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = 22 ] || fail "$face $order: closing the welcome demo ended it with $rc, expected 22"
done 3<<'CASES'
Liberation Serif|1|1||Liberation Serif|24|700|1
DejaVu Serif|204|0||DejaVu Serif|24|700|204
DejaVu Serif|204|0|late|DejaVu Serif|24|700|204
No Such Face|1|1||ARIAL|24|700|1
CASES
echo "welcome window check passed"
