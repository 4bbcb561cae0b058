#!/usr/bin/env bash
# Tries bench/run-all.sh on fake benchmark programs that write the JSON a benchmark program writes:
# figures that meet their goals, one that misses, a program with no figure, programs that fail
# (exit status, an error row, no output), the medians of repetitions, a row's label beside its
# figure, figures whose goal the machine cannot judge, and the summary and status.
set -uo pipefail
RUN_ALL="$(cd "$(dirname "$0")/.." && pwd)/bench/run-all.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
mkdir -p "$tmp/b/bench"

# fake <name> <exit status> <JSON of the benchmarks array, or "" for no output file>
fake() {
  local f="$tmp/b/bench/$1"
  printf '%s\n' '#!/usr/bin/env bash' \
    'out=""; for a in "$@"; do case "$a" in --benchmark_out=*) out=${a#--benchmark_out=};; esac; done' \
    "echo console output of $1" >"$f"
  if [ -n "$3" ]; then
    printf 'cat >"$out" <<'"'"'EOF'"'"'\n{"context": {}, "benchmarks": %s}\nEOF\n' "$3" >>"$f"
  fi
  echo "exit $2" >>"$f"
  chmod +x "$f"
}

# expect <what> <status> <lines the output must hold, each on its own line>
expect() {
  local what=$1 want=$2 out status line bad=0
  shift 2
  out=$(RUN_ALL_OUT="$tmp/out" "$RUN_ALL" "$tmp/b" "${names[@]}" 2>&1)
  status=$?
  [ "$status" -eq "$want" ] || bad=1
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || { bad=1; echo "  missing line: $line"; }
  done
  if [ "$bad" -ne 0 ]; then
    echo "FAILED: $what (status $status)"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "passed: $what"
  fi
}

fake bench_ok 0 '[
  {"name": "BM_A/16", "run_name": "BM_A/16", "run_type": "iteration", "ratio": 0.5, "ratio_goal_max": 1.5,
   "other": 3},
  {"name": "BM_B", "run_name": "BM_B", "run_type": "iteration", "speed": 2.25, "speed_goal_min": 2}]'
fake bench_missed 0 '[
  {"name": "BM_C", "run_name": "BM_C", "run_type": "iteration", "ratio": 1.75, "ratio_goal_max": 1.5,
   "label": "grows by a fixed step"},
  {"name": "BM_D", "run_name": "BM_D", "run_type": "iteration", "speed": 1, "speed_goal_min": 2},
  {"name": "BM_E", "run_name": "BM_E", "run_type": "iteration", "ratio": NaN, "ratio_goal_max": 1.5},
  {"name": "BM_E2", "run_name": "BM_E2", "run_type": "iteration", "speed": Infinity, "speed_goal_min": 2}]'
fake bench_nogoal 0 '[{"name": "BM_F", "run_name": "BM_F", "run_type": "iteration", "ratio": 0.5}]'
fake bench_crash 3 '[{"name": "BM_G", "run_name": "BM_G", "run_type": "iteration", "ratio": 0.5,
  "ratio_goal_max": 1.5}]'
fake bench_error 0 '[
  {"name": "BM_H", "run_name": "BM_H", "run_type": "iteration", "ratio": 0.5, "ratio_goal_max": 1.5},
  {"name": "BM_I", "run_name": "BM_I", "run_type": "iteration", "error_occurred": true,
   "error_message": "the outputs differ"}]'
fake bench_silent 0 ''
# Three runs and their aggregates: only the median is judged (the mean and one run miss).
fake bench_reps 0 '[
  {"name": "BM_R", "run_name": "BM_R", "run_type": "iteration", "ratio": 2.0, "ratio_goal_max": 1.5},
  {"name": "BM_R", "run_name": "BM_R", "run_type": "iteration", "ratio": 1.0, "ratio_goal_max": 1.5},
  {"name": "BM_R", "run_name": "BM_R", "run_type": "iteration", "ratio": 1.25, "ratio_goal_max": 1.5},
  {"name": "BM_R_mean", "run_name": "BM_R", "run_type": "aggregate", "aggregate_name": "mean",
   "ratio": 1.6, "ratio_goal_max": 1.5},
  {"name": "BM_R_median", "run_name": "BM_R", "run_type": "aggregate", "aggregate_name": "median",
   "ratio": 1.25, "ratio_goal_max": 1.5},
  {"name": "BM_R_stddev", "run_name": "BM_R", "run_type": "aggregate", "aggregate_name": "stddev",
   "ratio": 0.4, "ratio_goal_max": 1.5}]'

# A goal this machine cannot judge: neither met nor missed, unless its figure is no number.
fake bench_unjudged 0 '[
  {"name": "BM_U", "run_name": "BM_U", "run_type": "iteration", "ratio": 1.25, "ratio_goal_min_unjudged": 4,
   "label": "needs a GPU"},
  {"name": "BM_V", "run_name": "BM_V", "run_type": "iteration", "ratio": NaN, "ratio_goal_max_unjudged": 2}]'
fake bench_only_unjudged 0 '[
  {"name": "BM_W", "run_name": "BM_W", "run_type": "iteration", "ratio": 1.5, "ratio_goal_min_unjudged": 4}]'

names=(bench_ok)
expect "figures that meet their goals pass" 0 \
  "bench_ok BM_A/16 ratio=0.5 goal <= 1.5 ok" \
  "bench_ok BM_B speed=2.25 goal >= 2 ok" \
  "run-all: 1 programs, 2 figures, 0 missed, 0 failed, 0 not judged here"

names=(bench_ok bench_missed)
expect "a figure beyond its bound, or not a number, misses; a row's label stands beside it" 1 \
  "bench_missed BM_C ratio=1.75 goal <= 1.5 MISSED (grows by a fixed step)" \
  "bench_missed BM_D speed=1 goal >= 2 MISSED" \
  "bench_missed BM_E ratio=missing goal <= 1.5 MISSED" \
  "bench_missed BM_E2 speed=missing goal >= 2 MISSED" \
  "run-all: 2 programs, 6 figures, 4 missed, 0 failed, 0 not judged here"

names=(bench_nogoal)
expect "a program with no goal figure fails" 1 \
  "bench_nogoal NO GOAL FIGURE" \
  "run-all: 1 programs, 0 figures, 0 missed, 1 failed, 0 not judged here"

names=(bench_crash bench_error bench_silent bench_absent)
expect "programs that exit badly, report an error or write nothing fail" 1 \
  "bench_crash FAILED: exit status 3 (log: $tmp/out/bench_crash.log)" \
  "bench_error FAILED: BM_I: the outputs differ" \
  "bench_silent FAILED: no benchmark results in $tmp/out/bench_silent.json (log: $tmp/out/bench_silent.log)" \
  "bench_absent FAILED: no program $tmp/b/bench/bench_absent" \
  "run-all: 4 programs, 0 figures, 0 missed, 4 failed, 0 not judged here"

names=(bench_reps)
expect "repetitions are judged by their median" 0 \
  "bench_reps BM_R_median ratio=1.25 goal <= 1.5 ok" \
  "run-all: 1 programs, 1 figures, 0 missed, 0 failed, 0 not judged here"

names=(bench_only_unjudged)
expect "a figure whose goal is not judged here neither passes nor fails" 0 \
  "bench_only_unjudged BM_W ratio=1.5 goal >= 4 NOT JUDGED HERE" \
  "run-all: 1 programs, 0 figures, 0 missed, 0 failed, 1 not judged here"

names=(bench_ok bench_unjudged)
expect "an unjudged goal's figure that is no number misses" 1 \
  "bench_unjudged BM_U ratio=1.25 goal >= 4 NOT JUDGED HERE (needs a GPU)" \
  "bench_unjudged BM_V ratio=missing goal <= 2 MISSED" \
  "run-all: 2 programs, 3 figures, 1 missed, 0 failed, 1 not judged here"

names=()
out=$(RUN_ALL_OUT="$tmp/out" "$RUN_ALL" "$tmp/b" 2>&1)
if grep -qxF "run-all: 9 programs, 8 figures, 5 missed, 4 failed, 2 not judged here" <<<"$out" &&
  grep -qxF "console output of bench_ok" "$tmp/out/bench_ok.log"; then
  echo "passed: with no names every program of the directory runs, its console output in its log"
else
  echo "FAILED: with no names every program of the directory runs"
  echo "$out"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
