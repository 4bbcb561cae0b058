#!/bin/sh
# Times each benchmark script under Debian's lua5.1 and under our interpreter
# (bench_script --run) in pairs: each run times both, one after the other, the order alternating
# from run to run, so that both see the same state of the machine. Prints the median wall time of
# each and the median of the runs' ratios ours / lua5.1 (below 1 means we are faster).
# Usage: bench/script/compare.sh [path/to/bench_script] [runs]
set -e
DIR=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$DIR/../../build/bench/bench/bench_script}
RUNS=${2:-5}
REF=${LUA51:-lua5.1}
if [ ! -x "$BIN" ]; then
  echo "no bench_script at $BIN: build it with" >&2
  echo "  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF && cmake --build build/bench --target bench_script" >&2
  echo "or give its path as the first argument" >&2
  exit 1
fi
command -v "$REF" >/dev/null || { echo "$REF is not installed" >&2; exit 1; }

# wall time of the command in microseconds
elapsed() {
  s=$(date +%s%N)
  "$@" >/dev/null
  e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
}

# the median of the numbers on standard input
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf "%-12s %12s %12s %12s  (%s paired runs)\n" script lua5.1 ours "ours/lua5.1" "$RUNS"
for f in fib intloop floatloop tables strings methods; do
  refs=""
  ours=""
  ratios=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    if [ $((i % 2)) -eq 0 ]; then
      r=$(elapsed "$REF" "$DIR/$f.lua")
      o=$(elapsed "$BIN" --run "$DIR/$f.lua")
    else
      o=$(elapsed "$BIN" --run "$DIR/$f.lua")
      r=$(elapsed "$REF" "$DIR/$f.lua")
    fi
    refs="$refs $r"
    ours="$ours $o"
    ratios="$ratios $(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.6f", o / r }')"
    i=$((i + 1))
  done
  mr=$(echo "$refs" | tr ' ' '\n' | grep . | median)
  mo=$(echo "$ours" | tr ' ' '\n' | grep . | median)
  mq=$(echo "$ratios" | tr ' ' '\n' | grep . | median)
  awk -v n="$f" -v r="$mr" -v o="$mo" -v q="$mq" 'BEGIN { printf "%-12s %11.3fs %11.3fs %12.2f\n", n, r / 1e6, o / 1e6, q }'
done
