#!/bin/sh
# Encodes a UTF-8 text file as UTF-16 LE with byte-order mark and CR LF
# line ends: encode-utf16.sh IN OUT
set -e
{ printf '\377\376'; sed 's/$/\r/' "$1" | iconv -f UTF-8 -t UTF-16LE; } > "$2"
