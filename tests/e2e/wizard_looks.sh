#!/usr/bin/env bash
# How the wizard looks: its first screen in English, German and Japanese
# (captions in the language's texts and font) and at 96, 144 and 192 DPI
# (the window on the screen, its controls inside it; German and Japanese at
# 192 too), and the author's picture files in place of ours (a WIZARD2
# install clicked through). A screenshot of each is kept; closing the
# window cancels (exit 22).
#   wizard_looks.sh <Setup.exe>
. "$QEL_SOURCE_DIR/tests/e2e/lib.sh"
setup=$1
languages=$QEL_SOURCE_DIR/src/i18n/languages.txt
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

dist=$QEL_ARTIFACTS/hello
rm -rf "$dist"
mkdir -p "$dist"
cp "$QEL_SOURCE_DIR/examples/hello/QELset.dat" "$dist/"
cp -r "$QEL_SOURCE_DIR/examples/hello/payload/." "$dist/"
: >"$dist/bp-qelsetflag.dat"
cp "$setup" "$dist/Setup.exe"

# text <language> <number> [product]: a text of the language file, with
# %1 = the product ($name unless given).
name='Hello Example'
text() {
  local series
  series=$(grep "^ADDLANGUAGE:$1;" "$languages" | awk -F';' '{print $7}' | tr -d '\r')
  awk -v series="[BEGINSERIES:$series]" -v key="$2=" '
    $0 == series { inside = 1; next }
    /^\[BEGINSERIES:/ { inside = 0 }
    inside && index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$languages" |
    tr -d '\r' | sed "s/%1/${3:-$name}/"
}

# open_wizard <language> <name>: Setup's first screen in that language,
# pictured; its caption in $caption.
open_wizard() {
  caption=$(text "$1" 2)
  cd "$dist"
  start_bg "$dist/Setup.exe" "/LANGFORCE:$1" </dev/null
  pid=$!
  cd - >/dev/null
  local rc=0
  driver wait "$caption" 60000 || rc=$?
  if [ "$rc" != 0 ]; then
    # Once, in a full run, the driver ended at once without a word (exit
    # code below): looked for again before the verdict.
    echo "driver wait ended with $rc; looking again" >&2
    sleep 2
    driver wait "$caption" 60000 || fail "$1: no wizard \"$caption\""
  fi
  sleep 0.5
  driver screenshot "$caption" "$QEL_ARTIFACTS/wizard-$2.png" || true
}
close_wizard() {
  driver close "$caption"
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" = 22 ] || fail "closing the wizard ended with $rc, expected 22"
}

for language in ENGLISH GERMAN JAPANESE; do
  open_wizard "$language" "$(tr 'A-Z' 'a-z' <<<"$language")"
  title=$(text "$language" 5 'Hello Example 1.0')
  texts=$(driver texts "$caption" | tr -d '\r')
  grep -qF "$title" <<<"$texts" || fail "$language: the title is not \"$title\": $texts"
  close_wizard
  echo "$language: captions in the language's texts"
done

# The same window at 96, 144 and 192 DPI: it lies on the screen, and its
# buttons and folder label lie inside it.
# inside <outer rect> <inner rect>: "left top right bottom" each.
inside() {
  local ol ot or ob il it ir ib
  read -r ol ot or ob <<<"$1"
  read -r il it ir ib <<<"$2"
  [ "$il" -ge "$ol" ] && [ "$it" -ge "$ot" ] && [ "$ir" -le "$or" ] && [ "$ib" -le "$ob" ]
}
sizes=''
for dpi in 96 144 192; do
  winerun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null
  open_wizard ENGLISH "dpi$dpi"
  window=$(driver rect "$caption" | tr -d '\r' | sed -n 1p)
  screen=$(driver rect "$caption" | tr -d '\r' | sed -n 2p)
  inside "$screen" "$window" || fail "at $dpi DPI the window ($window) leaves the screen ($screen)"
  for control in 'Next >' Cancel 'Change'; do
    rect=$(driver rect "$caption" "$control" | tr -d '\r' | sed -n 1p)
    inside "$window" "$rect" || fail "at $dpi DPI \"$control\" ($rect) is cut by the window ($window)"
  done
  read -r left _ right _ <<<"$window"
  sizes+=" $((right - left))"
  close_wizard
done
# German and Japanese at 200 %.
for language in GERMAN JAPANESE; do
  open_wizard "$language" "$(tr 'A-Z' 'a-z' <<<"$language")-dpi192"
  close_wizard
done
winerun reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null
echo "DPI: the window (widths$sizes pixels at 96, 144, 192 DPI) on the screen, its controls inside it"

# ---- The author's pictures replace ours: an orange left picture and a
# purple small one, each scaled to its place.
pictures=$QEL_ARTIFACTS/pictures
rm -rf "$pictures"
cp -r "$dist" "$pictures"
convert -size 164x313 xc:'#ff8000' "$pictures/left.png"
convert -size 55x55 xc:'#8000ff' "$pictures/small.bmp"
# A product of its own, so that nothing installed before stands in its way.
sed -i 's|^GUITYPE:WIZARD1|GUITYPE:WIZARD2\r\nWIZARDLEFTIMAGE:left.png\r\nWIZARDSMALLIMAGE:small.bmp|; s|^NAME:Hello Example|NAME:Picture Box|' \
  "$pictures/QELset.dat"
name='Picture Box'
grep -q 'WIZARDLEFTIMAGE:left.png' "$pictures/QELset.dat" || fail "the picture settings did not go into the definition"
dist=$pictures
open_wizard ENGLISH pictures
# WIZARD2 installs like the others: Next, then OK (the readme box unticked).
driver click "$caption" 'Next >'
for _ in $(seq 300); do
  driver texts "$caption" | grep -qF 'has been successfully installed' && break
  sleep 0.2
done
driver screenshot "$caption" "$QEL_ARTIFACTS/wizard2-finished.png" || true
driver click "$caption" 'Open the README file when you click OK'
driver click "$caption" 'OK'
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 0 ] || fail "the WIZARD2 install ended with $rc"
# pixel <x> <y>: the colour of the screenshot there, as ImageMagick names it.
pixel() { convert "$QEL_ARTIFACTS/wizard-pictures.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
[ "$(pixel 60 200)" = FF8000 ] || fail "the left picture is not the author's: $(pixel 60 200)"
convert "$QEL_ARTIFACTS/wizard-pictures.png" -gravity NorthEast -crop 200x140+0+0 -format %c histogram:info: |
  grep -qi '#8000FF' || fail "the small picture is not the author's"
echo "pictures: the author's left and small pictures shown; WIZARD2 installs"
echo "wizard looks check passed"
