#!/usr/bin/env bash
# Unpacks Debian's lzo2 source package into DIR (the build compiles src/*.c).
set -euo pipefail
dir=$1
rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
( cd "$dir.tmp" && apt-get source -qq --download-only lzo2 >/dev/null 2>&1 || { apt-get update -qq && apt-get source -qq --download-only lzo2 >/dev/null; } )
orig=$(ls "$dir.tmp"/lzo2_*.orig.tar.* | head -n1)
rm -rf "$dir" && mkdir -p "$dir"
tar -xf "$orig" -C "$dir" --strip-components=1
rm -rf "$dir.tmp"
[ -f "$dir/include/lzo/lzo1x.h" ] || { echo "lzo2 source has no include/lzo/lzo1x.h" >&2; exit 1; }
touch "$dir/.stamp"
