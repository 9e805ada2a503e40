#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the host, x86-64 and i686
# presets, then runs the host unit tests and the Windows tests under Wine.
# The i686 build is only compiled (this machine cannot run 32-bit code).
# Exit code 0 only when everything built and every test passed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

start=$(date +%s)
scripts/install-deps.sh

for preset in host win64 win32; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

failed=()
echo "== test host"
ctest --preset host || failed+=(host)
echo "== test win64"
ctest --preset win64 || failed+=(win64)

echo "== $(($(date +%s) - start)) s in all"
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all tests passed"
