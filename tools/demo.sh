#!/usr/bin/env bash
# Runs the demo installer under Wine, in a prefix of the demo's own that no
# test runs in. With a DISPLAY the wizard appears for the user (run it again
# to upgrade or remove what it installed). Without one the robot walks it
# through an installation with the default choices and then a full removal
# on a private X server (tools/demo_walk.py) and keeps a picture of every page
# under the build tree.
# NETWORK=1 shows a network installation instead: the target is this
# computer, reached under its own name through its administrative share C$
# (a link the script gives the demo's prefix); the computer browser comes
# first and picks it.
set -eu
win=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$win/.." && pwd)
setup_exe=$win/setup/setup.exe
[ -f "$win/package/demo/setup-demo.exe" ] && setup_exe=$win/package/demo/setup-demo.exe

if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: the robot walks the wizard on a private X server."
  network=()
  [ -n "${NETWORK:-}" ] && network=(--network)
  SETUP_BUILD_ROOT=$build exec python3 "$here/tools/demo_walk.py" "$build/demo-pictures" "${network[@]}" "$@"
fi

prefix=$build/demo-desktop-wineprefix
if [ -n "${NETWORK:-}" ]; then
  computer=$(WINEPREFIX=$prefix SETUP_BUILD_ROOT=$build "$here/tools/winerun" cmd /c "echo %COMPUTERNAME%" | tr -d '\r\n')
  unc=$prefix/dosdevices/unc/$(echo "$computer" | tr '[:upper:]' '[:lower:]')
  mkdir -p "$unc"
  [ -e "$unc/c\$" ] || ln -s ../../c: "$unc/c\$"
  echo "Network installation: the browser offers \\\\$computer, reached through \\\\$computer\\C\$."
  set -- -ni "$@"
fi
echo "Running $(basename "$setup_exe") under Wine (prefix $prefix) ..."
set +e
WINEPREFIX=$prefix SETUP_BUILD_ROOT=$build "$here/tools/winerun" "$setup_exe" "$@"
status=$?
set -e
echo "setup exited with status $status."
if [ -e "$prefix/drive_c/\$TSSRVS\$.TMP" ]; then
  echo "error: the temporary directory C:\\\$TSSRVS\$.TMP was left behind" >&2
  exit 1
fi
echo "The temporary directory was cleaned up."
exit "$status"
