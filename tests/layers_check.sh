#!/usr/bin/env bash
# The layers point down: the ground floor (src/core) includes nothing above
# it; the subsystems never include the startup (src/control) or the window
# code (the installation driver, src/install/install_driver.*, sits on top
# with the startup); only the window code and the programs speak Win32.
#   layers_check.sh <source dir>
set -euo pipefail
cd "$1"
status=0

# includes <file...>: "file: included/path.h" for every project include.
includes() { grep -Ho '^#include "[^"]*"' "$@" | sed 's/:#include "/: /; s/"$//'; }

# refuse <description> <pattern of offending "file: include" lines> <files...>
refuse() {
  local what=$1 pattern=$2
  shift 2
  local found
  found=$(includes "$@" | grep -E "$pattern" || true)
  if [ -n "$found" ]; then
    echo "$what:"
    echo "$found" | sed 's/^/  /'
    status=1
  fi
}

mapfile -t core < <(find src/core -name '*.h' -o -name '*.cpp')
# The installation driver sits on top with the startup; the rest of
# src/install is a subsystem.
mapfile -t subsystems < <(find src/definition src/i18n src/checks src/companions src/install src/journal src/security src/uninstall \( -name '*.h' -o -name '*.cpp' \) \
  ! -name 'install_driver.*')
mapfile -t engine < <(find src -name '*.h' -o -name '*.cpp' | grep -v '/win32/')

refuse "the ground floor includes a higher layer" ': (control|definition|i18n|checks|companions|install|journal|security|uninstall|ui)/' "${core[@]}"
refuse "a subsystem includes the startup" ': control/' "${subsystems[@]}"
refuse "a subsystem includes window code" ': ui/(win32/|refusal_presenter)' "${subsystems[@]}"
refuse "engine code includes the Windows side" ': (platform|ui)/win32/' "${engine[@]}"

if grep -Hn '^#include <windows.h>' "${engine[@]}"; then
  echo "engine code includes <windows.h>: Win32 belongs in src/platform/win32 and src/ui/win32"
  status=1
fi

[ "$status" = 0 ] && echo "layers: every include points down"
exit "$status"
