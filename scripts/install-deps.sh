#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is
# missing (so a second run neither updates nor installs anything).
# Never wine32: this machine cannot run 32-bit code, and wine64 is enough.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev googletest
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine64 xvfb xauth imagemagick
  liblnk-utils  # lnkinfo reads the shortcuts Setup makes, independently of Wine
  fonts-liberation fonts-dejavu-core  # Arial stand-in, and the font the font tests install
  fonts-ipafont-gothic  # the Japanese texts' stand-in font
  clang libclang-rt-14-dev  # the definition fuzz target: libFuzzer, AddressSanitizer
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}"
