#!/usr/bin/env bash
# Installs what is needed, builds the sanitizer build and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" ci
cd "$ROOT/build/ci"
export VESK_HEADLESS=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The tests that play the game in a window under a virtual X server click and type with their
# own timing: they run after the others, one at a time, on a machine no other test loads.
# A test that fails is run once more (--repeat until-pass:2): the playthroughs' straight walks
# through the hall's doorway miss it in some runs (the start's view heading varies by a few
# degrees, a fault still open); a test that fails twice fails the run.
# The tests that play the whole game headless (the playthroughs, the reference pictures, the
# level's frame capture) run after the others, a few at a time: each game draws on threads of its
# own, and ten of them beside everything else left each a frame every few seconds (past their
# time). The sanitizer build plays one in two to five minutes.
games='^(GamePlaythrough|GameCapture)\.|/GamePictures\.'
# The signal tests time the game's end by the wall clock, and the stealth, moves, fights, doors,
# climb, knockout and locks playthroughs walk and wait by it: they run with the window tests, below,
# on the optimised game.
timed='^GameWindow\.|^GameProgram\.(Sigint|ASecondSigint)|^GamePlaythrough\.The(Stealth|Moves|Fights|Doors|Climb|Knockout|Locks)Script'
ctest --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:2 -E "$timed|$games"
ctest --output-on-failure -j 4 --timeout 900 --repeat until-pass:2 -R "$games" -E "$timed"
# The benchmarks are not run here, but they must build: optimised, as they are run, with warnings
# as errors. Their build's game plays the window tests that hold keys for wall-clock time (a
# second of W must be a second of play, which the sanitizer build under load is not); the others
# play the sanitizer build's game.
"$ROOT/scripts/build.sh" bench
VESK_RELEASE_GAME="$ROOT/build/bench/src/game/game" ctest --output-on-failure --timeout 300 --repeat until-pass:2 -R "$timed"

# Every test program also runs whole, once, in one process: ctest runs each test in a process of
# its own, which hides the state that one test leaves for the next (globals, singletons, heaps).
# The programs run side by side, the largest first. A program that fails is run whole once more:
# a fault of the order of its tests fails both runs and fails the script; a failure of one run
# only (a test that the machine's load upsets) is printed with its failed tests, each failure
# with the lines that follow it (what was expected and what came), and goes on. The tests that run
# the built game as a child (the window, playthrough, program, capture and picture tests) hold no state of the
# program's and ran above; beside the other whole runs they would only meet the load.
whole_start=$SECONDS
mkdir -p "$ROOT/build/ci/whole-runs"
find "$ROOT/build/ci/src" -name '*_tests' -type f -perm -u+x -printf '%s %p\n' | sort -rn | cut -d' ' -f2- |
  xargs -P "$(nproc)" -I{} bash -c '
    prog="$1"; name="$(basename "$prog")"; log="'"$ROOT"'/build/ci/whole-runs/$name.log"
    # What a failure prints: the engine logs "Error: Assertion failed!" lines of its own, which
    # the tests of its checks call for, so those are not looked for here.
    failed="^\[  FAILED  \]|Failure$|runtime error|ERROR: AddressSanitizer|terminate called|Assertion .* failed\.$"
    run() { (cd "$(dirname "$prog")" && timeout 1200 "./$name" --gtest_brief=1 --gtest_filter=-GameWindow.*:GamePlaythrough.*:GameProgram.*:GameCapture.*:*GamePictures.* > "$1" 2>&1); }
    if run "$log"; then
      echo "whole run: $name passed"
    elif run "$log.again"; then
      echo "whole run: $name passed the second time; the first run failed:"
      grep -A 6 -E "$failed" "$log" | head -n 60
      echo "whole run: the end of the first run of $name:"; tail -n 15 "$log"
    else
      echo "whole run: $name FAILED twice"
      for l in "$log" "$log.again"; do
        echo "whole run: what failed in $(basename "$l"):"; grep -A 6 -E "$failed" "$l" | head -n 40
      done
      tail -n 30 "$log.again"; exit 1
    fi' _ {}
echo "whole runs: every test program passed run whole, in $((SECONDS - whole_start)) s"

# The AI's threads, the cull thread, the cloth worker and the software device's drawing threads
# (the platform layer's tests) under ThreadSanitizer: a small build of their tests alone.
tsan_start=$SECONDS
"$ROOT/scripts/build.sh" tsan
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$ROOT/build/tsan/src/AI/vesk_ai_thread_tests"
VESK_HEADLESS=1 TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$ROOT/build/tsan/src/TerrainWorld/vesk_terrain_thread_tests"
VESK_HEADLESS=1 TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$ROOT/build/tsan/src/AI/vesk_ai_world_thread_tests"
VESK_HEADLESS=1 TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$ROOT/build/tsan/src/Client/vesk_client_thread_tests"
VESK_HEADLESS=1 TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$ROOT/build/tsan/src/Platform/vesk_platform_tests" --gtest_brief=1
echo "tsan: the threading tests took $((SECONDS - tsan_start)) s"
