#!/usr/bin/env bash
# Fuzzes the archive module: tools/fuzz.sh BUILD SECONDS
# BUILD is a clang build with SETUP_FUZZ=ON. Three quarters of the time go to
# extracting arbitrary archives, the rest to archiving and extracting arbitrary
# file contents. The seed corpus is made with that build's pkf tool; growing
# corpora and any crash inputs stay under BUILD/fuzz-work. Inputs kept in
# tests/archive/fuzz/regressions/<target> run first.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")/.." && pwd)
fuzzers=$build/tests/archive/fuzz
pkf=$build/tools/pkf/pkf
work=$build/fuzz-work
regressions=$here/tests/archive/fuzz/regressions

for exe in "$fuzzers/pkf_extract_fuzz" "$fuzzers/pkf_roundtrip_fuzz" "$pkf"; do
  [ -x "$exe" ] || { echo "fuzz.sh: $exe is not built" >&2; exit 1; }
done

# Small valid archives: empty, tiny, raw and compressed blocks, two blocks,
# several entries, a read-only entry.
make_seeds() {
  local src=$work/seed-src seeds=$work/seeds
  rm -rf "$src" "$seeds"
  mkdir -p "$src" "$seeds"
  : > "$src/empty.txt"
  printf 'abc' > "$src/abc.txt"
  printf '[ISections]\r\nMain=Main files\r\nDrivers=Drivers\r\n' > "$src/orvnserv.ini"
  awk 'BEGIN { for (i = 0; i < 1400; i++) printf "service %d driver section %d\n", i % 17, i % 5 }' > "$src/text.txt"
  head -c 16385 "$src/text.txt" > "$src/text16385.txt"
  awk 'BEGIN { srand(7); for (i = 0; i < 3178; i++) printf "%c", int(rand() * 256) }' > "$src/noise.bin"
  cp "$src/abc.txt" "$src/readonly.dat" && chmod a-w "$src/readonly.dat"
  "$pkf" create "$seeds/abc.pkf" "$src/abc.txt"
  "$pkf" create "$seeds/empty-entry.pkf" "$src/empty.txt"
  "$pkf" create "$seeds/ini.pkf" "$src/orvnserv.ini" "$src/readonly.dat"
  "$pkf" create "$seeds/noise.pkf" "$src/noise.bin"
  "$pkf" create "$seeds/text.pkf" "$src/text.txt"
  "$pkf" create "$seeds/two-blocks.pkf" "$src/text16385.txt"
  "$pkf" create "$seeds/mixed.pkf" "$src/abc.txt" "$src/empty.txt" "$src/noise.bin" "$src/orvnserv.ini"
  head -c 256 "$seeds/abc.pkf" > "$seeds/header-only.pkf"
}

make_seeds

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Extraction writes files for every input: keep them in memory when possible.
if [ -z "${PKF_FUZZ_SCRATCH:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export PKF_FUZZ_SCRATCH=/dev/shm
fi
limits=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10 -max_len=65536)

# run TARGET SECONDS SEEDS
run() {
  local target=$1 seconds=$2 seeds=$3 fuzzer=$fuzzers/pkf_$1_fuzz status=0
  local corpus=$work/corpus-$target artifacts=$work/artifacts-$target
  mkdir -p "$corpus" "$artifacts"
  if compgen -G "$regressions/$target/*" >/dev/null; then
    echo "fuzz: $target: replaying $(ls "$regressions/$target" | wc -l) regression inputs"
    "$fuzzer" "${limits[@]}" "$regressions/$target"/* > "$work/$target-regressions.log" 2>&1 ||
      { tail -40 "$work/$target-regressions.log"; exit 1; }
  fi
  echo "fuzz: $target for ${seconds}s (log: $work/$target.log)"
  "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$work/$target.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -60 "$work/$target.log"
    echo "fuzz: $target FAILED (status $status); inputs in $artifacts" >&2
    exit "$status"
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" | sed "s/^/fuzz: $target: /" || true
  echo "fuzz: $target: corpus $(ls "$corpus" | wc -l) inputs, no findings"
}

share=$((seconds / 4))
[ "$share" -ge 5 ] || share=5
run extract $((seconds > share ? seconds - share : 5)) "$work/seeds"
run roundtrip "$share" "$work/seed-src"
