#!/usr/bin/env bash
# Fuzzes archive extraction: tools/fuzz.sh BUILD SECONDS
# BUILD is a clang build with SETUP_FUZZ=ON. The seed corpus is made with that
# build's pkf tool; the growing corpus and any crash inputs stay under
# BUILD/fuzz-work. Inputs kept in tests/archive/fuzz/regressions run first.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")/.." && pwd)
fuzzer=$build/tests/archive/fuzz/pkf_extract_fuzz
pkf=$build/tools/pkf/pkf
work=$build/fuzz-work
regressions=$here/tests/archive/fuzz/regressions

for exe in "$fuzzer" "$pkf"; do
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

mkdir -p "$work/corpus" "$work/artifacts"
make_seeds

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Extraction writes files for every input: keep them in memory when possible.
if [ -z "${PKF_FUZZ_SCRATCH:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export PKF_FUZZ_SCRATCH=/dev/shm
fi
limits=(-rss_limit_mb=512 -malloc_limit_mb=64 -timeout=10 -max_len=65536)

if compgen -G "$regressions/*" >/dev/null; then
  echo "fuzz: replaying $(ls "$regressions" | wc -l) regression inputs"
  "$fuzzer" "${limits[@]}" "$regressions"/* > "$work/regressions.log" 2>&1 ||
    { tail -40 "$work/regressions.log"; exit 1; }
fi

echo "fuzz: pkf_extract_fuzz for ${seconds}s (log: $work/fuzz.log)"
status=0
"$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" > "$work/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -60 "$work/fuzz.log"
  echo "fuzz: FAILED (status $status); inputs in $work/artifacts" >&2
  exit "$status"
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$work/fuzz.log" || true
echo "fuzz: corpus $(ls "$work/corpus" | wc -l) inputs, no findings"
