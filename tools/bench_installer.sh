#!/usr/bin/env bash
# Benchmarks the installer of a Windows build against NSIS on the demo
# package: tools/bench_installer.sh WIN_BUILD [NATIVE_BUILD]
#  - package build: pkf pack + pkf stamp (pkf.exe under Wine; and the native
#    pkf, as cmake/installer.cmake runs it, with the default LZO1X-1 and with
#    --best, LZO1X-999) vs makensis with zlib, from an NSIS script of the same
#    files (tools/nsis_package.py); the installers' sizes;
#  - installation: setup-demo.exe -s vs the NSIS installer /S, into the same
#    directory of one Wine prefix, without and with the package's services;
#    the aim: at most 0.8 of NSIS's time;
#  - removal (after the installation without services) and full removal
#    (after the one with services): setup-demo.exe -s -uninstall[:full] vs
#    the NSIS uninstaller /S [/FULL]; the aim: at most NSIS's time;
#  - what an installation costs besides time (tools/bench_measure.py, see
#    there why each figure is what it is): the bytes the installing process
#    writes, against what the installation left in its directory plus the
#    setup scripts and the upgrade library (an installation that writes each
#    byte once needs no more: the aim is at most 1.05 of it); the peak growth
#    of the temporary directories, against the scripts and the upgrade library
#    (the only files an installation needs beside its targets: the aim is at
#    most 1.05 of them); the peak memory;
#  - a package about ten times the demo's (tools/big_package.py): the time
#    of its silent installation against the demo's (linear growth keeps the
#    ratio of times near the ratio of sizes) and its peak memory, which must
#    not grow with the package (the aim: below 64 MiB).
# Whole processes, the two sides alternating, median wall times; ratio
# ours/NSIS, each row beside its aim.
# BENCH_RUNS runs of each (7), BENCH_BIG_RUNS of the big package (at most 3).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "$1" && pwd)
native=$(cd "${2:-$win/../native}" && pwd)/tools/pkf/pkf
runs=${BENCH_RUNS:-7}
big_runs=${BENCH_BIG_RUNS:-$((runs < 3 ? runs : 3))}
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
median_int() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { printf "%d", t[int((NR + 1) / 2)] }'; }
mib() { echo "$1 / 1048576" | bc -l | xargs printf '%.1f'; }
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
sum_sizes() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }'; }
# What an installation needs beside its target files: every section's setup
# script and the upgrade library, which it reads before and while it installs.
scripts_and_library() {
  find "$1" -type f \( -iname orvnserv.ini -o -iname tssupgr.dll \) -printf '%s\n' |
    awk '{ s += $1 } END { printf "%d", s }'
}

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

# The big package, made once and natively, outside every timing. Its sections
# go once packed: 200 MB less on the disk the installations write to.
big=$work/big
python3 "$here/tools/big_package.py" "$script" "$sections" "$big"
big_files=$(find "$big/sections" -type f | wc -l)
big_bytes=$(sum_sizes "$big/sections")
"$native" pack "$big/orvnserv.ini" "$big/sections" "$big/server.pkf" --cprt 0 >/dev/null
"$native" stamp "$win/setup/setup.exe" "$drive/bench/setup-big.exe" --package "$big/server.pkf" --cprt 0 \
  --name "TS Server" --long-name "TessalyWorks Server 2.0" --reg-value "$regval" >/dev/null
size_big=$(stat -c %s "$drive/bench/setup-big.exe")
lib_big=$(scripts_and_library "$big/sections")
rm -rf "$big"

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
setup_big='C:\bench\setup-big.exe'
# The four sides: each installs (a command, run by the measuring runner), then
# removes what it installed (a function, timed).
install_ours_plain=(wine "$setup_demo" -s -en "-dir:$ours_dir" -noservices)
remove_ours_plain() { wine "$setup_demo" -s -en -uninstall; }
install_nsis_plain=(wine 'C:\bench\nsis-plain.exe' /S "/D=$nsis_dir")
remove_nsis_plain() { wine "$nsis_dir\\uninst.exe" /S "_?=$nsis_dir"; }
install_ours_services=(wine "$setup_demo" -s -en "-dir:$ours_dir")
remove_ours_services() { wine "$setup_demo" -s -en -uninstall:full; }
install_nsis_services=(wine 'C:\bench\nsis-services.exe' /S "/D=$nsis_dir")
remove_nsis_services() { wine "$nsis_dir\\uninst.exe" /S /FULL "_?=$nsis_dir"; }
install_ours_big=(wine "$setup_big" -s -en "-dir:$ours_dir" -noservices)
remove_ours_big() { wine "$setup_big" -s -en -uninstall; }
declare -A dir_of=([ours_plain]=Server [nsis_plain]=NSIS [ours_services]=Server [nsis_services]=NSIS
  [ours_big]=Server)
# The temporary directories an installation may use, watched alike for both
# sides so that neither can move its copies out of sight: ours, $TSSRVS$.TMP
# in the root of whichever fixed disk it picks (every drive letter of the
# prefix is looked at), and the user's and Windows' TEMP, where NSIS unpacks
# its plugins (ns*.tmp).
watch=(--watch "$WINEPREFIX/dosdevices/?:/\$TSSRVS\$.TMP" --watch "$drive/users/*/Temp"
  --watch "$drive/users/*/AppData/Local/Temp" --watch "$drive/windows/temp")
# Runs the command held by the array named $1 under the measuring runner;
# prints "seconds wchar maxrss rssanon watched". The runner checks that the
# pid it started ended as the Windows program (argv[0] rewritten by Wine to
# the program's path), so that the figures are that program's.
measured() {
  local -n command=$1
  python3 "$here/tools/bench_measure.py" --expect "${command[1]##*\\}" "${watch[@]}" \
    --output "$work/out.txt" -- "${command[@]}"
}
sides=(ours_plain nsis_plain ours_services nsis_services)
for side in "${sides[@]}" ours_big; do
  declare -a "installed_$side=()" "removed_$side=()" "wrote_$side=()" "maxrss_$side=()" "anon_$side=()" \
    "temp_$side=()" "files_$side=()"
done
measure() {
  local -n installed=installed_$1 removed=removed_$1 wrote=wrote_$1 maxrss=maxrss_$1 anon=anon_$1 \
    temp=temp_$1 files=files_$1
  local line seconds bytes rss rssanon grown
  line=$(measured "install_$1")
  read -r seconds bytes rss rssanon grown <<<"$line"
  installed+=("$seconds") wrote+=("$bytes") maxrss+=("$rss") anon+=("$rssanon") temp+=("$grown")
  # What the installation left in its directory: the bytes it had to write.
  files+=("$(sum_sizes "$drive/Installed/${dir_of[$1]}")")
  removed+=("$(timed "remove_$1")")
  leftovers
}
leftovers
for ((i = 0; i < runs; i++)); do
  for side in "${sides[@]}"; do measure "$side"; done
done
for ((i = 0; i < big_runs; i++)); do measure ours_big; done
# Wine's own share of a process's memory: a small Windows program that reads
# the package and writes little.
floor_command=(wine 'C:\win\tools\pkf\pkf.exe' list "$w_work\\server.pkf")
floor=$(measured floor_command)
floor=$(cut -d' ' -f3 <<<"$floor")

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
median_of() { local -n values=$1; median_int "${values[@]}"; }
ms_of() { local -n values=$1; ms "$(median "${values[@]}")"; }
mib_of() { mib "$(median_of "$1")"; }
printf '%-44s %11s %11s %7s\n' "" "setup.exe" "NSIS" "ratio"
target "installation, no services (ms)" "$(ms_of installed_ours_plain)" "$(ms_of installed_nsis_plain)" 0.80
target "installation with services (ms)" "$(ms_of installed_ours_services)" "$(ms_of installed_nsis_services)" 0.80
target "removal (ms)" "$(ms_of removed_ours_plain)" "$(ms_of removed_nsis_plain)" 1.00
target "full removal with services (ms)" "$(ms_of removed_ours_services)" "$(ms_of removed_nsis_services)" 1.00
target "peak memory, no services (MiB)" "$(mib_of maxrss_ours_plain)" "$(mib_of maxrss_nsis_plain)" -
target "peak anonymous memory, no services (MiB)" "$(mib_of anon_ours_plain)" "$(mib_of anon_nsis_plain)" -

# Bytes written against what an installation that writes each byte once
# writes: the files it left in its directory, plus the scripts and the
# upgrade library it needs beside them. NSIS's rows inform.
lib=$(scripts_and_library "$sections")
written() {  # label side max-ratio
  local files
  files=$(median_of "files_$2")
  target "$1" "$(median_of "wrote_$2")" "$((files + ${4:-$lib}))" "$3"
}
echo "bytes written by the installing process (wchar) / (files left in its directory + scripts and upgrade library, $lib bytes)"
printf '%-44s %11s %11s %7s\n' "" "written" "reference" "ratio"
written "ours, no services (bytes)" ours_plain 1.05
written "ours with services (bytes)" ours_services 1.05
written "NSIS, no services (bytes)" nsis_plain -
written "NSIS with services (bytes)" nsis_services -
echo "peak growth of the temporary directories (\$TSSRVS\$.TMP on every drive, TEMP) / scripts and upgrade library"
printf '%-44s %11s %11s %7s\n' "" "peak" "reference" "ratio"
target "ours, no services (bytes)" "$(median_of temp_ours_plain)" "$lib" 1.05
target "ours with services (bytes)" "$(median_of temp_ours_services)" "$lib" 1.05
target "NSIS, no services (bytes)" "$(median_of temp_nsis_plain)" "$lib" -
target "NSIS with services (bytes)" "$(median_of temp_nsis_services)" "$lib" -

# The big package against the demo, both installed by ours without services:
# linear growth keeps the ratio of times near the ratio of installed sizes;
# memory that a streaming installation needs does not grow at all.
echo "big package: $big_bytes bytes in $big_files files, installer $size_big bytes; $big_runs runs, median"
printf '%-44s %11s %11s %7s\n' "" "big" "demo" "ratio"
files_big=$(median_of files_ours_big) files_demo=$(median_of files_ours_plain)
target "files installed (bytes)" "$files_big" "$files_demo" -
target "installation, no services (ms)" "$(ms_of installed_ours_big)" "$(ms_of installed_ours_plain)" -
target "ratio of times / ratio of installed sizes" \
  "$(ratio "$(median "${installed_ours_big[@]}")" "$(median "${installed_ours_plain[@]}")")" \
  "$(ratio "$files_big" "$files_demo")" -
target "peak memory (MiB)" "$(mib_of maxrss_ours_big)" "$(mib_of maxrss_ours_plain)" -
target "peak anonymous memory (MiB)" "$(mib_of anon_ours_big)" "$(mib_of anon_ours_plain)" -
printf '%-44s %11s %11s %7s\n' "" "big" "limit" "ratio"
target "peak memory / 64 MiB (MiB)" "$(mib_of maxrss_ours_big)" 64.0 1.00
written "bytes written / (files + scripts, library)" ours_big 1.05 "$lib_big"
target "peak temporary dirs / (scripts, library)" "$(median_of temp_ours_big)" "$lib_big" 1.05
echo "Wine's own part of a process's memory: pkf.exe list of the demo package peaks at $(mib "$floor") MiB"
