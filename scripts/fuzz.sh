#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time over the seed
# corpus that the unit tests wrote into build/ci/fuzz-seeds/<target>.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${VESK_FUZZ_SECONDS:-20}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
"$ROOT/scripts/build.sh" fuzz
status=0
for bin in "$ROOT"/build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  name="${name#fuzz_}"
  seeds="$ROOT/build/ci/fuzz-seeds/$name"
  corpus="$ROOT/build/fuzz/corpus/$name"
  mkdir -p "$corpus" "$seeds"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! "$bin" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" "$seeds" > "$ROOT/build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 40 "$ROOT/build/fuzz/$name.log"; status=1
  fi
done
exit $status
