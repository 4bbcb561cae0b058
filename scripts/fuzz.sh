#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each over the seed corpus that the unit tests
# wrote into build/ci/fuzz-seeds/<target>:
#   1. every seed of every target is replayed once; a seed that fails is a regression and fails
#      this script;
#   2. then each target explores, one after the other, within one shared budget of time
#      (VESK_FUZZ_SECONDS, 420 s by default). Each target gets a floor (VESK_FUZZ_FLOOR, 10 s by
#      default, lowered so that the floors take at most half of the budget) and a share of the
#      rest by its recent finds: the new coverage (features) of its last exploration, kept in
#      VESK_FUZZ_STATE (default ~/.cache/vesk/fuzz). A target without a last run gets the
#      largest share of those that have one. What exploration finds is printed and kept in
#      build/fuzz/findings/<target>/ for a developer to turn into a test; it does not fail the
#      run, since a random search may find something different on every run.
#      The readers of what comes from outside the data (saved games and saved states, world files,
#      models) get a part of the budget of their own on top (VESK_FUZZ_PRIORITY_PERCENT, 30 % by
#      default, shared evenly among them), and every target may try inputs up to 64 KB or its
#      largest seed, whichever is larger (libFuzzer's own limit follows the seeds, and stays at
#      4 KB for small ones).
# Each target links most of the engine (about 90 MB with its instrumentation), so the targets are
# built a batch at a time (as many as there are cores), replayed and explored, and their binaries
# removed before the next batch: all of them at once would take over 8 GB. VESK_FUZZ_KEEP=1 keeps
# them.
# Every sanitizer finding is fatal (the build makes undefined behaviour abort, as in the tests).
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUDGET="${VESK_FUZZ_SECONDS:-420}"
FLOOR="${VESK_FUZZ_FLOOR:-10}"
PRIORITY_PERCENT="${VESK_FUZZ_PRIORITY_PERCENT:-30}"
# The readers of saved games and states, world files and models.
PRIORITY='^(save_files|level_chunks|chunk_reader|data_chunk|ai_save|ai_chunk|world_file|world_blocks|world_node|world_objects|world_vmfnode|world_physics_init|mesh_vmf|mesh_skel|mesh_track|mesh_animator|.*_state|.*_state_file)$'
MIN_MAX_LEN=65536
# Targets that build a whole level for most inputs: libFuzzer's entropic schedule keeps a sorted
# table of the rare features of every corpus input and updates it for each of the tens of
# thousands of features such an input touches, which took more than half of each run; without it
# the saved-game target runs its inputs about twice as fast.
NO_ENTROPIC='^(save_files)$'
STATE="${VESK_FUZZ_STATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk/fuzz}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0}:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi
"$ROOT/scripts/build.sh" fuzz configure || exit 1
mkdir -p "$STATE" "$ROOT/build/fuzz/logs"
KEEP="${VESK_FUZZ_KEEP:-0}"
BATCH="$(nproc)"

names=()
while read -r target; do
  [ -n "$target" ] && names+=("${target#fuzz_}")
done < "$ROOT/build/fuzz/fuzz-targets.txt"
count=${#names[@]}
if [ "$count" -eq 0 ]; then
  echo "fuzz: no targets"
  exit 1
fi

# The priority targets' part of the budget, shared evenly among them.
nprio=0
for name in "${names[@]}"; do
  [[ "$name" =~ $PRIORITY ]] && nprio=$((nprio + 1))
done
prio_each=0
if [ "$nprio" -gt 0 ]; then prio_each=$((BUDGET * PRIORITY_PERCENT / 100 / nprio)); fi
prio_left=$((prio_each * nprio)) # the priority time not yet handed out
# The shares of the rest of the budget: the floor for each, the rest by the last run's new coverage.
floor=$(awk -v b="$((BUDGET - prio_left))" -v f="$FLOOR" -v n="$count" 'BEGIN { m = b / (2 * n); if (f > m) f = m; if (f < 1) f = 1; printf "%d", f }')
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
echo "fuzz: exploring $count targets in ${BUDGET} s (floor ${floor} s each, ${prio_each} s more for each of the $nprio readers of saves, world files and models, the rest by their last new coverage)"

findings=0
status=0
replayed=0
replay_time=0
explored=0 # seconds spent exploring, of the budget
start=$SECONDS
for ((b = 0; b < count; b += BATCH)); do
  batch=("${names[@]:b:BATCH}")
  if ! cmake --build "$ROOT/build/fuzz" -j "$(nproc)" --target "${batch[@]/#/fuzz_}" > "$ROOT/build/fuzz/logs/build.log" 2>&1; then
    tail -n 60 "$ROOT/build/fuzz/logs/build.log"
    echo "fuzz: the targets did not build"
    exit 1
  fi
  for ((i = b; i < b + ${#batch[@]}; i++)); do
    name="${names[$i]}"
    bin="$ROOT/build/fuzz/fuzz/fuzz_$name"
    seeds="$ROOT/build/ci/fuzz-seeds/$name"
    mkdir -p "$seeds"

    # 1. The seeds.
    t=$SECONDS
    log="$ROOT/build/fuzz/logs/$name.replay"
    if ! "$bin" -runs=0 -rss_limit_mb=2048 "$seeds" > "$log" 2>&1; then
      echo "fuzz: $name FAILED on its seed corpus"
      tail -n 40 "$log"
      status=1
    fi
    replayed=$((replayed + 1))
    replay_time=$((replay_time + SECONDS - t))

    # 2. Exploration. The share is taken from what is left of the budget, so that each target's
    # start-up and corpus loading come out of the budget too.
    left=$((BUDGET - explored - floor * (count - i) - prio_left))
    [ "$left" -gt 0 ] || left=0
    share=$((floor + left * weights[$i] / total))
    total=$((total - weights[$i]))
    if [[ "$name" =~ $PRIORITY ]]; then
      share=$((share + prio_each))
      prio_left=$((prio_left - prio_each))
    fi
    corpus="$ROOT/build/fuzz/corpus/$name"
    found="$ROOT/build/fuzz/findings/$name"
    mkdir -p "$corpus" "$found"
    largest=$(find "$seeds" "$corpus" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -n 1)
    max_len=$MIN_MAX_LEN
    if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then max_len=$largest; fi
    schedule=()
    [[ "$name" =~ $NO_ENTROPIC ]] && schedule=(-entropic=0)
    log="$ROOT/build/fuzz/logs/$name.log"
    t=$SECONDS
    "$bin" -max_total_time="$share" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048 "${schedule[@]}" \
      -print_final_stats=0 -artifact_prefix="$found/" "$corpus" "$seeds" > "$log" 2>&1
    rc=$?
    explored=$((explored + SECONDS - t))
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
    [ "$KEEP" = 1 ] || rm -f "$bin"
  done
done
echo "fuzz: replayed the seeds of $replayed targets in ${replay_time} s"
echo "fuzz: explored in ${explored} s; exploration findings: $findings; $((SECONDS - start)) s with the builds"
exit $status
