#!/usr/bin/env bash
# Runs one end-to-end script with a fresh artifacts folder of its own:
#   e2e-run.sh <artifacts-folder> <script.sh> [arguments...]
# What a failed run leaves there (screenshots, logs) is kept for inspection.
set -euo pipefail
artifacts=$1 script=$2
shift 2
case "$artifacts" in */artifacts/?*) rm -rf -- "$artifacts" ;; esac
mkdir -p "$artifacts"
export QEL_ARTIFACTS=$artifacts
exec bash "$script" "$@"
