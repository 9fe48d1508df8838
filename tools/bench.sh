#!/usr/bin/env bash
# Benchmarks the pkf tool of a native build against lzop (the same LZO1X-1
# codec): tools/bench.sh BUILD
#  - create: pkf create vs lzop -1, extract: pkf extract vs lzop -d, as whole
#    processes on ~20 MB of executables, libraries and text taken from this
#    machine; runs alternate between the two, median of each, ratio pkf/lzop
#    (at or below 1.0 is the aim).
#  - peak memory (max RSS) of extracting a 1 GiB entry against a 1 MiB one.
set -euo pipefail
build=$(cd "$1" && pwd)
pkf=$build/tools/pkf/pkf
runs=${BENCH_RUNS:-11}
work=$build/bench
[ -x "$pkf" ] || { echo "bench: $pkf is not built" >&2; exit 1; }
command -v lzop >/dev/null || { echo "bench: lzop is missing (make deps)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (make deps)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/data"
trap 'rm -rf "$work"' EXIT

# A package-like mix: a third executables, a third shared libraries, a third
# text, each file between 4 KiB and 2 MiB, picked in a fixed order.
collect() {
  local kind=$1 budget=$2 total=0 n=0 f size
  while IFS= read -r f; do
    size=$(stat -c %s "$f")
    cp "$f" "$work/data/$kind-$n-$(basename "$f")"
    n=$((n + 1))
    total=$((total + size))
    [ "$total" -lt "$budget" ] || break
  done
  cat >/dev/null  # the rest of the list, so the pipeline ends without SIGPIPE
}
third=$((7 * 1024 * 1024))
find /usr/bin /usr/sbin -maxdepth 1 -type f -size +4k -size -2048k 2>/dev/null | sort | collect exe "$third"
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +4k -size -2048k 2>/dev/null | sort | collect lib "$third"
find /usr/share/doc /usr/include /usr/share/perl5 -type f -size +4k -size -2048k 2>/dev/null |
  grep -v -E '\.(gz|bz2|xz|zst|png|jpg|gif)$' | sort | collect txt "$third"
files=$(ls "$work/data" | wc -l)
bytes=$(du -sb "$work/data" | cut -f1)

now() { date +%s.%N; }
# Runs two commands alternately $runs times each, so that load from elsewhere
# falls on both alike. Prints, for A then B, the median wall time and the mean
# CPU time (user + system) in seconds; the CPU time hardly depends on load.
# Arguments: prepare-A command-A prepare-B command-B (commands as strings).
timed_pair() {
  local a=() b=() ca=0 cb=0 i start end cpu=$work/cpu.txt
  for ((i = 0; i < runs; i++)); do
    eval "$1"; start=$(now); eval "/usr/bin/time -o '$cpu' -f '%U+%S' $2" >/dev/null; end=$(now)
    a+=("$(echo "$end - $start" | bc -l)"); ca=$(echo "$ca + $(cat "$cpu")" | bc -l)
    eval "$3"; start=$(now); eval "/usr/bin/time -o '$cpu' -f '%U+%S' $4" >/dev/null; end=$(now)
    b+=("$(echo "$end - $start" | bc -l)"); cb=$(echo "$cb + $(cat "$cpu")" | bc -l)
  done
  echo "$(median "${a[@]}") $(echo "$ca / $runs" | bc -l) $(median "${b[@]}") $(echo "$cb / $runs" | bc -l)"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] }'; }

cd "$work/data"
read -r t_pkf_create c_pkf_create t_lzop_create c_lzop_create < <(timed_pair \
  "rm -f ../b.pkf" '"$pkf" create ../b.pkf *' \
  "rm -f ../b.lzo" 'lzop -1 -q -f -o ../b.lzo *')
cd "$work"
read -r t_pkf_extract c_pkf_extract t_lzop_extract c_lzop_extract < <(timed_pair \
  "rm -rf out-pkf; mkdir out-pkf" '"$pkf" extract b.pkf out-pkf' \
  "rm -rf out-lzo; mkdir out-lzo" 'lzop -d -N -q -f -pout-lzo b.lzo')
diff -r data out-pkf >/dev/null || { echo "bench: pkf extract differs from the data" >&2; exit 1; }
diff -r data out-lzo >/dev/null || { echo "bench: lzop -d differs from the data" >&2; exit 1; }
size_pkf=$(stat -c %s b.pkf)
size_lzo=$(stat -c %s b.lzo)

ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
echo "data: $files files, $bytes bytes (executables, libraries, text); $runs runs each"
ms() { echo "$1 * 1000" | bc -l | xargs printf '%.1f'; }
row() {  # label pkf-seconds lzop-seconds
  printf '%-34s %9sms %9sms %7s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$(ratio "$2" "$3")"
}
printf '%-34s %11s %11s %7s\n' "" "pkf" "lzop" "ratio"
row "create, median wall time" "$t_pkf_create" "$t_lzop_create"
row "create, mean CPU time" "$c_pkf_create" "$c_lzop_create"
row "extract, median wall time" "$t_pkf_extract" "$t_lzop_extract"
row "extract, mean CPU time" "$c_pkf_extract" "$c_lzop_extract"
printf '%-34s %11s %11s %7s\n' "archive size (bytes)" "$size_pkf" "$size_lzo" "$(ratio "$size_pkf" "$size_lzo")"

# Peak memory against entry size: the 1 GiB entry repeats the data above.
rm -rf out-pkf out-lzo b.lzo
mkdir big small out
cat data/* > corpus.bin
: > big/entry.bin
while [ "$(stat -c %s big/entry.bin)" -lt 1073741824 ]; do cat corpus.bin >> big/entry.bin; done
truncate -s 1073741824 big/entry.bin
head -c 1048576 big/entry.bin > small/entry.bin
rm -f corpus.bin
"$pkf" create big.pkf big/entry.bin
"$pkf" create small.pkf small/entry.bin
rm -rf big small
peak() { /usr/bin/time -f %M "$pkf" extract "$1" out 2>&1 >/dev/null | tail -1; }
rss_small=$(peak small.pkf)
rm -f out/entry.bin
rss_big=$(peak big.pkf)
echo "peak memory of pkf extract: 1 MiB entry ${rss_small} KiB, 1 GiB entry ${rss_big} KiB"
