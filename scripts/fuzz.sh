#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each over the seed corpus that the unit tests
# wrote into build/ci/fuzz-seeds/<target>:
#   1. every seed of every target is replayed once; a seed that fails is a regression and fails
#      this script;
#   2. then the targets explore, one after the other, within one shared budget of time
#      (VESK_FUZZ_SECONDS, 420 s by default). Each target gets a floor (VESK_FUZZ_FLOOR, 10 s by
#      default, lowered so that the floors take at most half of the budget) and a share of the
#      rest by its recent finds: the new coverage (features) of its last exploration, kept in
#      VESK_FUZZ_STATE (default ~/.cache/vesk/fuzz). A target without a last run gets the
#      largest share of those that have one. What exploration finds is printed and kept in
#      build/fuzz/findings/<target>/ for a developer to turn into a test; it does not fail the
#      run, since a random search may find something different on every run.
# Every sanitizer finding is fatal (the build makes undefined behaviour abort, as in the tests).
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUDGET="${VESK_FUZZ_SECONDS:-420}"
FLOOR="${VESK_FUZZ_FLOOR:-10}"
STATE="${VESK_FUZZ_STATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk/fuzz}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0}:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
"$ROOT/scripts/build.sh" fuzz || exit 1
mkdir -p "$STATE"

names=()
for bin in "$ROOT"/build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  names+=("${name#fuzz_}")
done
count=${#names[@]}
if [ "$count" -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 1
fi

# 1. Seeds.
status=0
start=$SECONDS
for name in "${names[@]}"; do
  seeds="$ROOT/build/ci/fuzz-seeds/$name"
  mkdir -p "$seeds" "$ROOT/build/fuzz/logs"
  log="$ROOT/build/fuzz/logs/$name.replay"
  if ! "$ROOT/build/fuzz/fuzz/fuzz_$name" -runs=0 -rss_limit_mb=2048 "$seeds" > "$log" 2>&1; then
    echo "fuzz: $name FAILED on its seed corpus"
    tail -n 40 "$log"
    status=1
  fi
done
echo "fuzz: replayed the seeds of $count targets in $((SECONDS - start)) s"

# 2. Shares of the budget: the floor for each, the rest by the last run's new coverage.
floor=$(awk -v b="$BUDGET" -v f="$FLOOR" -v n="$count" 'BEGIN { m = b / (2 * n); if (f > m) f = m; if (f < 1) f = 1; printf "%d", f }')
weights=()
known_max=0
for name in "${names[@]}"; do
  w=""
  if [ -f "$STATE/$name.last" ]; then
    w="$(cat "$STATE/$name.last")"
    case "$w" in '' | *[!0-9]*) w="" ;; esac
  fi
  if [ -n "$w" ] && [ "$w" -gt "$known_max" ]; then known_max=$w; fi
  weights+=("$w")
done
total=0
for i in "${!weights[@]}"; do
  w="${weights[$i]}"
  [ -n "$w" ] || w=$known_max # a target without a last run: the largest share of the others
  w=$((w + 1))
  weights[$i]=$w
  total=$((total + w))
done
echo "fuzz: exploring $count targets in ${BUDGET} s (floor ${floor} s each, the rest by their last new coverage)"

findings=0
start=$SECONDS
for i in "${!names[@]}"; do
  name="${names[$i]}"
  # The share is taken from what is left of the budget, so that each target's start-up and
  # corpus loading come out of the budget too.
  left=$((BUDGET - (SECONDS - start) - floor * (count - i)))
  [ "$left" -gt 0 ] || left=0
  share=$((floor + left * weights[$i] / total))
  total=$((total - weights[$i]))
  seeds="$ROOT/build/ci/fuzz-seeds/$name"
  corpus="$ROOT/build/fuzz/corpus/$name"
  found="$ROOT/build/fuzz/findings/$name"
  mkdir -p "$corpus" "$found"
  log="$ROOT/build/fuzz/logs/$name.log"
  "$ROOT/build/fuzz/fuzz/fuzz_$name" -max_total_time="$share" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$found/" "$corpus" "$seeds" > "$log" 2>&1
  rc=$?
  # New coverage of this run: the features at the end less those after reading the corpus.
  gained=$(awk '/INITED/ { for (i = 1; i <= NF; i++) if ($i == "ft:") s = $(i + 1) }
                / ft: / { for (i = 1; i <= NF; i++) if ($i == "ft:") e = $(i + 1) }
                END { g = e - s; if (g < 0 || s == "") g = 0; printf "%d", g }' "$log")
  if [ $rc -ne 0 ]; then
    echo "fuzz: $name (${share} s) found an input to look at (kept in $found):"
    grep -E "ERROR|SUMMARY|runtime error" "$log" | head -n 5
    findings=$((findings + 1))
    gained=$((gained + 1000)) # a finding earns its target more time next run
  else
    echo "fuzz: $name ${share} s, new coverage ${gained}"
  fi
  echo "$gained" > "$STATE/$name.last"
done
echo "fuzz: explored in $((SECONDS - start)) s; exploration findings: $findings"
exit $status
