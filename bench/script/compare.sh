#!/bin/sh
# Times each benchmark script under Debian's lua5.1 and under our interpreter
# (bench_script --run) and prints the ratio ours / lua5.1 (below 1 means we are faster).
# Usage: bench/script/compare.sh [path/to/bench_script] [runs]
set -e
DIR=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-$DIR/../../build/release/bench/bench_script}
RUNS=${2:-3}
REF=${LUA51:-lua5.1}
if [ ! -x "$BIN" ]; then echo "no bench_script at $BIN (give its path as the first argument)" >&2; exit 1; fi
command -v "$REF" >/dev/null || { echo "$REF is not installed" >&2; exit 1; }

# best wall time in seconds of $RUNS runs of the command
best() {
  b=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    s=$(date +%s%N)
    "$@" >/dev/null
    e=$(date +%s%N)
    t=$(( (e - s) / 1000 ))
    if [ -z "$b" ] || [ $t -lt $b ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

printf "%-12s %10s %10s %8s\n" script lua5.1 ours ratio
for f in fib intloop floatloop tables strings methods; do
  ref=$(best "$REF" "$DIR/$f.lua")
  our=$(best "$BIN" --run "$DIR/$f.lua")
  awk -v n="$f" -v r="$ref" -v o="$our" 'BEGIN { printf "%-12s %9.3fs %9.3fs %8.2f\n", n, r / 1e6, o / 1e6, o / r }'
done
