#!/usr/bin/env bash
# Runs the benchmark programs whole, one after another, and judges every figure against its goal.
#
#   bench/run-all.sh [BUILD_DIR (default build/bench)] [program names...]
#
# With no names it runs every program in BUILD_DIR/bench. Each program runs with
# --benchmark_format=json --benchmark_out=<dir>/<program>.json, its console output going to
# <dir>/<program>.log (the directory is printed at the end; RUN_ALL_OUT names one to use instead).
# A figure is a counter "<name>" that comes with "<name>_goal_max" (it must be at most the bound) or
# "<name>_goal_min" (at least the bound), as vbench::ReportGoal sets them. One line per figure:
#   <program> <row> <name>=<value> goal <=|>= <bound> ok|MISSED [(<label>)]
# where the label is the row's own (benchmark::State::SetLabel), which says what the row measures or
# why it stands where it does. A figure whose goal this machine cannot judge comes with
# "<name>_goal_max_unjudged" or "<name>_goal_min_unjudged" (vbench::ReportUnjudgedGoal), its label
# saying why; it is printed as
#   <program> <row> <name>=<value> goal <=|>= <bound> NOT JUDGED HERE (<label>)
# and counts as neither met nor missed.
# and, for a program that does not run through or has no figure:
#   <program> FAILED: <reason>
#   <program> NO GOAL FIGURE
# When a program runs repetitions, its aggregate rows are judged by their median and the single
# runs are not judged. RUN_ALL_ARGS adds arguments to every program's command line, RUN_ALL_TIMEOUT
# (seconds, default 3600) bounds each program's run. The exit status is 1 when a figure missed, a
# program failed or a program had no figure; the summary counts a program with no figure as failed.
set -uo pipefail

build_dir=${1:-build/bench}
[ $# -gt 0 ] && shift

if ! command -v jq >/dev/null 2>&1; then
  echo "run-all: jq is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

programs=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    case "$name" in
      */*) programs+=("$name") ;;
      *) programs+=("$build_dir/bench/$name") ;;
    esac
  done
else
  if [ ! -d "$build_dir/bench" ]; then
    echo "run-all: no directory $build_dir/bench" >&2
    exit 2
  fi
  while IFS= read -r p; do programs+=("$p"); done \
    < <(find "$build_dir/bench" -maxdepth 1 -type f -executable | sort)
fi

out_dir=${RUN_ALL_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/run-all.XXXXXX")}
mkdir -p "$out_dir"
timeout_s=${RUN_ALL_TIMEOUT:-3600}
read -r -a extra_args <<<"${RUN_ALL_ARGS:-}"

# One tab-separated line per figure: row, name, value ("missing" when absent, not a number or
# infinite, which misses), comparison, bound, verdict, the row's label (may be empty).
# The rows judged are the medians of the aggregated runs where a run has aggregates, else the runs.
# shellcheck disable=SC2016
figures_jq='
  (.benchmarks // []) as $rows
  | ([$rows[] | select(.run_type == "aggregate") | .run_name] | unique) as $aggregated
  | $rows[]
  | select(
      if .run_type == "aggregate" then .aggregate_name == "median"
      else ((.run_name // .name) as $r | ($aggregated | index($r)) == null) end)
  | . as $row
  | to_entries[]
  | select(.key | test("_goal_(max|min)(_unjudged)?$"))
  | (.key | endswith("_unjudged")) as $unjudged
  | (.key | sub("_goal_(max|min)(_unjudged)?$"; "")) as $name
  | (if (.key | test("_goal_max(_unjudged)?$")) then "<=" else ">=" end) as $cmp
  | .value as $bound
  | $row[$name] as $value
  | (($value | type) == "number" and ($value | isnan | not) and ($value | fabs) < 1.7976931348623157e308)
    as $finite
  | [$row.name, $name,
     (if $finite then ($value | tostring) else "missing" end),
     $cmp, ($bound | tostring),
     (if $unjudged and $finite then "NOT JUDGED HERE"
      elif ($finite | not) or ($bound | type) != "number" then "MISSED"
      elif $cmp == "<=" then (if $value <= $bound then "ok" else "MISSED" end)
      else (if $value >= $bound then "ok" else "MISSED" end) end),
     ($row.label // "")]
  | @tsv'

# The first row that reports an error or a skip, as "<row>: <message>".
# shellcheck disable=SC2016
errors_jq='
  [(.benchmarks // [])[]
   | select(.error_occurred == true or has("error_message") or has("skip_message")
            or ((.skipped // false) != false))
   | "\(.name): \(.error_message // .skip_message // "skipped")"]
  | first // empty'

n_programs=0
n_figures=0
n_missed=0
n_failed=0
n_nogoal=0
n_unjudged=0

for prog in "${programs[@]}"; do
  name=$(basename "$prog")
  n_programs=$((n_programs + 1))
  json="$out_dir/$name.json"
  log="$out_dir/$name.log"
  rm -f "$json"
  if [ ! -x "$prog" ]; then
    echo "$name FAILED: no program $prog"
    n_failed=$((n_failed + 1))
    continue
  fi
  timeout "$timeout_s" "$prog" --benchmark_format=json "--benchmark_out=$json" "${extra_args[@]}" >"$log" 2>&1
  status=$?
  if [ "$status" -eq 124 ]; then
    echo "$name FAILED: did not finish within $timeout_s s (log: $log)"
    n_failed=$((n_failed + 1))
    continue
  fi
  if [ "$status" -ne 0 ]; then
    echo "$name FAILED: exit status $status (log: $log)"
    n_failed=$((n_failed + 1))
    continue
  fi
  if [ ! -s "$json" ] || ! jq -e '.benchmarks | type == "array"' "$json" >/dev/null 2>&1; then
    echo "$name FAILED: no benchmark results in $json (log: $log)"
    n_failed=$((n_failed + 1))
    continue
  fi
  error=$(jq -r "$errors_jq" "$json")
  if [ -n "$error" ]; then
    echo "$name FAILED: $error"
    n_failed=$((n_failed + 1))
    continue
  fi
  figures=$(jq -r "$figures_jq" "$json")
  if [ -z "$figures" ]; then
    echo "$name NO GOAL FIGURE"
    n_nogoal=$((n_nogoal + 1))
    continue
  fi
  while IFS=$'\t' read -r row figure value cmp bound verdict label; do
    echo "$name $row $figure=$value goal $cmp $bound $verdict${label:+ ($label)}"
    if [ "$verdict" = "NOT JUDGED HERE" ]; then
      n_unjudged=$((n_unjudged + 1))
      continue
    fi
    n_figures=$((n_figures + 1))
    [ "$verdict" = ok ] || n_missed=$((n_missed + 1))
  done <<<"$figures"
done

failed=$((n_failed + n_nogoal))
echo "run-all: results and logs in $out_dir"
echo "run-all: $n_programs programs, $n_figures figures, $n_missed missed, $failed failed," \
  "$n_unjudged not judged here"
[ "$n_missed" -eq 0 ] && [ "$failed" -eq 0 ]
