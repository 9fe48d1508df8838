#!/usr/bin/env bash
# Makes a private Wine prefix for the project's runs, of one of two kinds:
#   wineprefix.sh PREFIX [xp]     32-bit Windows XP (the default)
#   wineprefix.sh PREFIX win10    64-bit Windows 10, where the 32-bit installer
#                                 runs under WOW64 as on a present-day server
# Either has no Mono/Gecko prompts, no desktop menu entries, no window-manager
# waits, no crash dialog, and only drive C: (a new prefix would also map Z: to
# the Linux root, a fixed disk that would take part in the temporary-directory
# choice).
set -eu
prefix=$1
kind=${2:-xp}
case $kind in
  xp) arch=win32 version=winxp native_view= ;;
  # `wine reg` runs the 32-bit reg.exe here, whose HKLM\Software is the
  # Wow6432Node one; Wine's own 64-bit parts read the drives from the other.
  win10) arch=win64 version=win10 native_view=/reg:64 ;;
  *) echo "wineprefix.sh: unknown prefix kind '$kind' (xp or win10)" >&2; exit 2 ;;
esac
project=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
mkdir -p "$(dirname "$prefix")"
lock="$prefix.lock"
exec 9>"$lock"
flock 9
[ -f "$prefix/system.reg" ] && exit 0
tmp="$prefix.new.$$"
rm -rf "$tmp"
WINEPREFIX=$tmp wineboot -i >/dev/null 2>&1 </dev/null
WINEPREFIX=$tmp wineserver -w
reg() { WINEPREFIX=$tmp wine reg add "$@" /f >/dev/null 2>&1 </dev/null; }
reg 'HKCU\Software\Wine' /v Version /d $version
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /d N
reg 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d ''
WINEPREFIX=$tmp wineserver -w
rm -f "$tmp/dosdevices/z:"
# P: shows the project tree to Windows programs as a network drive, so that
# tests can name files there without it counting as a fixed disk.
ln -sfn "$project" "$tmp/dosdevices/p:"
reg 'HKLM\Software\Wine\Drives' /v 'p:' /d network $native_view
WINEPREFIX=$tmp wineserver -w
mv "$tmp" "$prefix"
