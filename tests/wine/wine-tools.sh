# shellcheck shell=bash
# Sourced by the Wine scripts: where Debian's 64-bit Wine lies. The loader and
# server of the wine64 package are used directly, so nothing depends on the
# "wine" wrapper package or on wine32 (which this machine cannot run anyway).
# QEL_WINE / QEL_WINESERVER override them.
if [ -z "${QEL_WINE:-}" ]; then
  if [ -x /usr/lib/wine/wine64 ]; then QEL_WINE=/usr/lib/wine/wine64
  else QEL_WINE=$(command -v wine64 || command -v wine || true)
  fi
fi
if [ -z "${QEL_WINESERVER:-}" ]; then
  if [ -x /usr/lib/wine/wineserver64 ]; then QEL_WINESERVER=/usr/lib/wine/wineserver64
  else QEL_WINESERVER=$(command -v wineserver64 || command -v wineserver || true)
  fi
fi
if [ -z "$QEL_WINE" ] || [ -z "$QEL_WINESERVER" ]; then
  echo "Wine is not installed (Debian package wine64; scripts/install-deps.sh installs it)" >&2
  exit 2
fi
