#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each over the seed corpus that the unit tests
# wrote into build/ci/fuzz-seeds/<target>:
#   1. every seed is replayed once; a seed that fails is a regression and fails this script;
#   2. then the target explores for a bounded time. What exploration finds is printed and kept in
#      build/fuzz/findings/<target>/ for a developer to turn into a test; it does not fail the
#      run, since a random search may find something different on every run.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${VESK_FUZZ_SECONDS:-20}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
"$ROOT/scripts/build.sh" fuzz || exit 1
status=0
findings=0
for bin in "$ROOT"/build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  name="${name#fuzz_}"
  seeds="$ROOT/build/ci/fuzz-seeds/$name"
  corpus="$ROOT/build/fuzz/corpus/$name"
  found="$ROOT/build/fuzz/findings/$name"
  mkdir -p "$corpus" "$seeds" "$found"
  log="$ROOT/build/fuzz/$name.log"
  if ! "$bin" -runs=0 -rss_limit_mb=2048 "$seeds" > "$log.replay" 2>&1; then
    echo "fuzz: $name FAILED on its seed corpus"
    tail -n 40 "$log.replay"
    status=1
    continue
  fi
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! "$bin" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$found/" "$corpus" "$seeds" > "$log" 2>&1; then
    echo "fuzz: $name found an input to look at (kept in $found):"
    grep -E "ERROR|SUMMARY" "$log" | head -n 5
    findings=$((findings + 1))
  fi
done
echo "fuzz: exploration findings: $findings"
exit $status
