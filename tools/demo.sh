#!/usr/bin/env bash
# Runs the demo installer under Wine: on the user's display when DISPLAY is
# set, otherwise on the build tree's private Xvfb.
set -eu
win=$1
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$win/.." && pwd)
setup_exe=$win/setup/setup.exe
[ -f "$win/package/demo/setup-demo.exe" ] && setup_exe=$win/package/demo/setup-demo.exe

own_x=0
if [ -z "${DISPLAY:-}" ]; then
  bash "$here/tools/testenv" start "$build"
  own_x=1
  echo "No DISPLAY: running on a private X server ($(cat "$build/testenv/display"))."
fi
cleanup() { [ "$own_x" = 1 ] && bash "$here/tools/testenv" stop "$build"; }
trap cleanup EXIT

echo "Running $(basename "$setup_exe") under Wine (prefix $build/wineprefix) ..."
set +e
SETUP_BUILD_ROOT=$build "$here/tools/winerun" "$setup_exe" "$@"
status=$?
set -e
echo "setup exited with status $status."
if [ -e "$build/wineprefix/drive_c/\$TSSRVS\$.TMP" ]; then
  echo "error: the temporary directory C:\\\$TSSRVS\$.TMP was left behind" >&2
  exit 1
fi
echo "The temporary directory was cleaned up."
exit "$status"
