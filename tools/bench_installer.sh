#!/usr/bin/env bash
# Benchmarks the installer of a Windows build against NSIS on the demo
# package: tools/bench_installer.sh WIN_BUILD [NATIVE_BUILD]
#  - package build: pkf pack + pkf stamp (pkf.exe under Wine; and the native
#    pkf, as cmake/installer.cmake runs it, with the default LZO1X-1 and with
#    --best, LZO1X-999) vs makensis with zlib, from an NSIS script of the same
#    files (tools/nsis_package.py); the installers' sizes;
#  - installation: setup-demo.exe -s vs the NSIS installer /S, into the same
#    directory of one Wine prefix, without and with the package's services;
#  - removal (after the installation without services) and full removal
#    (after the one with services): setup-demo.exe -s -uninstall[:full] vs
#    the NSIS uninstaller /S [/FULL].
# Whole processes, the two sides alternating, median wall times; ratio
# ours/NSIS (the aim: at most 1.0, and 0.5 for the package build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "$1" && pwd)
native=$(cd "${2:-$win/../native}" && pwd)/tools/pkf/pkf
runs=${BENCH_RUNS:-7}
demo=$win/package/demo
for f in "$demo/setup-demo.exe" "$win/tools/pkf/pkf.exe" "$win/setup/setup.exe" "$demo/orvnserv.ini" "$native"; do
  [ -f "$f" ] || { echo "bench: $f is not built" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "bench: makensis is missing (make deps)" >&2; exit 1; }

work=$win/bench-installer
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
rm -rf "$work"
mkdir -p "$work"
trap cleanup EXIT
bash "$here/tools/wineprefix.sh" "$WINEPREFIX"
# One persistent wineserver for every run, its streams away from ours.
setsid wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1 || true
drive=$WINEPREFIX/drive_c
mkdir -p "$drive/bench"

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] }'; }
# Runs a command; prints its wall time in seconds. A failure (status other
# than 0) ends the benchmark with the command's output.
timed() {
  local start end status=0
  start=$(now)
  "$@" </dev/null >"$work/out.txt" 2>&1 || status=$?
  end=$(now)
  if [ "$status" != 0 ]; then
    echo "bench: $* exited with $status" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  echo "$end - $start" | bc -l
}
quiet() { "$@" </dev/null >/dev/null 2>&1 || true; }

# The NSIS side: scripts of the same files, built once here for the runs.
script=$demo/orvnserv.ini
sections=$demo/sections
regval=TsServerPath
python3 "$here/tools/nsis_package.py" "$script" "$sections" "$work/plain.nsi" \
  --exe "$drive/bench/nsis-plain.exe" --reg-value "$regval"
python3 "$here/tools/nsis_package.py" "$script" "$sections" "$work/services.nsi" \
  --exe "$drive/bench/nsis-services.exe" --reg-value "$regval" --services
quiet makensis -V1 "$work/services.nsi"

# Package build: pkf pack + pkf stamp against makensis.
w_work='C:\bench'
ln -sfn "$win" "$drive/win"
ln -sfn "$sections" "$drive/sections"
cp "$script" "$drive/bench/orvnserv.ini"
pack_and_stamp() {
  wine 'C:\win\tools\pkf\pkf.exe' pack "$w_work\\orvnserv.ini" 'C:\sections' "$w_work\\server.pkf" --cprt 0 &&
    wine 'C:\win\tools\pkf\pkf.exe' stamp 'C:\win\setup\setup.exe' "$w_work\\setup-demo.exe" \
      --package "$w_work\\server.pkf" --cprt 0 --name "TS Server" --long-name "TessalyWorks Server 2.0" \
      --reg-value "$regval"
}

# The same natively, without Wine, as the build makes installers; and --best.
native_pack_and_stamp() {  # [--best]
  "$native" pack "$script" "$sections" "$work/native.pkf" --cprt 0 "$@" &&
    "$native" stamp "$win/setup/setup.exe" "$work/native$*.exe" --package "$work/native.pkf" --cprt 0 \
      --name "TS Server" --long-name "TessalyWorks Server 2.0" --reg-value "$regval"
}
# Side by side in one loop, so that every row is measured against the same
# makensis runs.
t_pkf=() t_nsis=() t_native=() t_best=()
for ((i = 0; i < runs; i++)); do
  rm -f "$drive/bench/server.pkf" "$drive/bench/setup-demo.exe" "$drive/bench/nsis-plain.exe"
  t_pkf+=("$(timed pack_and_stamp)")
  t_native+=("$(timed native_pack_and_stamp)")
  t_best+=("$(timed native_pack_and_stamp --best)")
  t_nsis+=("$(timed makensis -V1 "$work/plain.nsi")")
done
size_ours=$(stat -c %s "$drive/bench/setup-demo.exe")
size_nsis=$(stat -c %s "$drive/bench/nsis-plain.exe")
size_native=$(stat -c %s "$work/native.exe")
size_best=$(stat -c %s "$work/native--best.exe")

# Installation and removal. Each run starts from a clean prefix: nothing
# installed, no services, no Start-menu folder. The installations go beside
# C:\bench, not into it: Wine finds C:\Bench as the existing C:\bench, and
# what a removal leaves would stay there for the next run.
ours_dir='C:\Installed\Server'
nsis_dir='C:\Installed\NSIS'
leftovers() {
  rm -rf "$drive/Installed"
  quiet wine reg delete 'HKLM\Software\TessalyWorks' /v "$regval" /f
  for s in OrvnServer OrvnConfig OrvnFlt; do quiet wine sc delete "$s"; done
  rm -rf "$drive/users/Public/Start Menu/Programs/TessalyWorks Server" \
    "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/TessalyWorks Server"
  find "$drive" -maxdepth 4 -path '*Start Menu/Programs/TessalyWorks Server' -exec rm -rf {} + 2>/dev/null || true
}
setup_demo='C:\bench\setup-demo.exe'
# The four sides: each installs, then removes what it installed.
install_ours_plain() { wine "$setup_demo" -s -en "-dir:$ours_dir" -noservices; }
remove_ours_plain() { wine "$setup_demo" -s -en -uninstall; }
install_nsis_plain() { wine 'C:\bench\nsis-plain.exe' /S "/D=$nsis_dir"; }
remove_nsis_plain() { wine "$nsis_dir\\uninst.exe" /S "_?=$nsis_dir"; }
install_ours_services() { wine "$setup_demo" -s -en "-dir:$ours_dir"; }
remove_ours_services() { wine "$setup_demo" -s -en -uninstall:full; }
install_nsis_services() { wine 'C:\bench\nsis-services.exe' /S "/D=$nsis_dir"; }
remove_nsis_services() { wine "$nsis_dir\\uninst.exe" /S /FULL "_?=$nsis_dir"; }
sides=(ours_plain nsis_plain ours_services nsis_services)
for side in "${sides[@]}"; do declare -a "installed_$side=()" "removed_$side=()"; done
measure() {
  local -n installed=installed_$1 removed=removed_$1
  installed+=("$(timed "install_$1")")
  removed+=("$(timed "remove_$1")")
  leftovers
}
leftovers
for ((i = 0; i < runs; i++)); do
  for side in "${sides[@]}"; do measure "$side"; done
done

ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
ms() { echo "$1 * 1000" | bc -l | xargs printf '%.0f'; }
row() {  # label our-seconds nsis-seconds
  printf '%-40s %9sms %9sms %7s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$(ratio "$2" "$3")"
}
# A row against its target: the ratio, the target and whether it is met
# ("-": no target, the row informs).
target() {  # label ours theirs max-ratio
  local r verdict=""
  r=$(ratio "$2" "$3")
  [ "$4" = - ] || verdict="target <= $4  $(echo "$r <= $4" | bc -l | sed 's/1/met/; s/0/NOT met/')"
  printf '%-44s %11s %11s %7s  %s\n' "$1" "$2" "$3" "$r" "${verdict:-no target}"
}
echo "demo package: $(du -sb "$sections" | cut -f1) bytes in $(find "$sections" -type f | wc -l) files; $runs runs each, median wall time"
printf '%-44s %11s %11s %7s\n' "" "ours" "NSIS zlib" "ratio"
target "native pack + stamp / makensis (ms)" "$(ms "$(median "${t_native[@]}")")" "$(ms "$(median "${t_nsis[@]}")")" 0.10
target "native pack --best + stamp / makensis (ms)" "$(ms "$(median "${t_best[@]}")")" \
  "$(ms "$(median "${t_nsis[@]}")")" 1.00
# LZO trades size for speed: zlib makes smaller installers; --best narrows it.
target "installer size, default (bytes)" "$size_native" "$size_nsis" -
target "installer size, --best (bytes)" "$size_best" "$size_nsis" -
target "installer size, --best / default (bytes)" "$size_best" "$size_native" 0.90
printf '%-40s %11s %11s %7s\n' "" "setup.exe" "NSIS" "ratio"
row "package build, pkf.exe under Wine" "$(median "${t_pkf[@]}")" "$(median "${t_nsis[@]}")"
printf '%-40s %11s %11s %7s\n' "installer size (bytes)" "$size_ours" "$size_nsis" "$(ratio "$size_ours" "$size_nsis")"
row "installation, no services" "$(median "${installed_ours_plain[@]}")" "$(median "${installed_nsis_plain[@]}")"
row "installation with services" "$(median "${installed_ours_services[@]}")" \
  "$(median "${installed_nsis_services[@]}")"
row "removal" "$(median "${removed_ours_plain[@]}")" "$(median "${removed_nsis_plain[@]}")"
row "full removal with services" "$(median "${removed_ours_services[@]}")" "$(median "${removed_nsis_services[@]}")"
