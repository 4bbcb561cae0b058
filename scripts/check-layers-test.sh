#!/usr/bin/env bash
# Tries scripts/check-layers.sh on small trees of its own: an upward include fails with its file
# and line unless it is listed, a listed one that is gone fails, a folder the README does not name
# or whose CMakeLists does not say what it holds fails, and a tree in order passes.
set -uo pipefail
CHECK="$(cd "$(dirname "$0")" && pwd)/check-layers.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

tree() {
  rm -rf "$tmp/t"
  mkdir -p "$tmp/t/scripts" "$tmp/t/src/AI/foundation" "$tmp/t/src/AI/tasks" "$tmp/t/src/Core"
  printf '%s\n' '`AI/foundation` `AI/tasks`' >"$tmp/t/src/README.md"
  printf '#pragma once\n' >"$tmp/t/src/AI/tasks/AI_Task.h"
  printf '#pragma once\n#include "AI/foundation/AI_Timer.h"\n' >"$tmp/t/src/AI/tasks/AI_TaskPath.h"
  printf '#pragma once\n' >"$tmp/t/src/AI/foundation/AI_Timer.h"
  : >"$tmp/t/scripts/layers-known.txt"
  echo "# The foundation." >"$tmp/t/src/AI/foundation/CMakeLists.txt"
  echo "# The tasks." >"$tmp/t/src/AI/tasks/CMakeLists.txt"
}

expect() { # expect <what> <status> <text the output must hold, or "">
  local out status
  out=$("$CHECK" "$tmp/t" 2>&1)
  status=$?
  if [ "$status" -ne "$2" ] || { [ -n "$3" ] && ! grep -qF "$3" <<<"$out"; }; then
    echo "FAILED: $1 (status $status)"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "passed: $1"
  fi
}

tree
expect "a tree in order passes" 0 "0 upward includes still listed"

tree
printf '#pragma once\n\n#include "AI/tasks/AI_Task.h"\n' >"$tmp/t/src/AI/foundation/AI_Timer.h"
expect "a foundation header that includes a task header fails with its file and line" 1 \
  "src/AI/foundation/AI_Timer.h:3 includes AI/tasks/AI_Task.h, of a later folder than its own"
echo "src/AI/foundation/AI_Timer.h AI/tasks/AI_Task.h" >"$tmp/t/scripts/layers-known.txt"
expect "a listed upward include passes" 0 "1 upward includes still listed"

tree
printf '#include "AI/foundation/AI_Timer.h"\n' >"$tmp/t/src/Core/Log.cpp"
expect "an engine file that includes a game header fails" 1 "src/Core/Log.cpp:1 includes AI/foundation/AI_Timer.h"

tree
mkdir -p "$tmp/t/src/AI/tests" && printf '#include "AI/tasks/AI_Task.h"\n' >"$tmp/t/src/AI/tests/Fixture.h"
expect "tests may include any folder" 0 ""

tree
echo "src/AI/foundation/AI_Timer.h AI/tasks/AI_Task.h" >"$tmp/t/scripts/layers-known.txt"
expect "a listed include that is gone fails" 1 "is gone: take it off the list"

tree
mkdir -p "$tmp/t/src/AI/tactics" && printf '#pragma once\n' >"$tmp/t/src/AI/tactics/AI_Field.h"
expect "a folder the README does not name fails" 1 "src/AI/tactics is not named in src/README.md"

tree
echo "vesk_folder_sources(A B)" >"$tmp/t/src/AI/tasks/CMakeLists.txt"
expect "a folder whose CMakeLists does not say what it holds fails" 1 \
  "src/AI/tasks/CMakeLists.txt does not open with a line on what the folder holds"

exit $((failures > 0))
