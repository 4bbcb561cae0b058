#!/usr/bin/env bash
# Configures and builds one of the project's builds.
#   scripts/build.sh release   optimised build of the game and the libraries (build/release)
#   scripts/build.sh ci        sanitizer build with -Werror and every test (build/ci)
#   scripts/build.sh bench     optimised build of the benchmarks (build/bench)
#   scripts/build.sh tsan      the threading tests (AI, cull thread, cloth, the software device's
#                              drawing threads) under ThreadSanitizer (build/tsan)
#   scripts/build.sh fuzz      clang libFuzzer targets (build/fuzz); "fuzz configure" only configures
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
KIND="${1:-release}"
JOBS="$(nproc)"
# The checking builds keep line tables only: enough for the sanitizers' stack traces, and a third
# of the disk that full debug information takes (the sanitizer build with every test and benchmark
# came to 18 GB with it). VESK_DEBUG_INFO=-g gives the full information for a debugger.
# The benchmarks are built apart, optimised, as they are run: linked against the instrumented
# libraries they took half the sanitizer build's disk (over 4 GB) and measured nothing useful.
DEBUG_INFO="${VESK_DEBUG_INFO:--g1}"
LAUNCHER=()
if command -v ccache >/dev/null; then
  # Optional: a developer's compiler cache, used when it is installed.
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

case "$KIND" in
  release)
    cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$ROOT/build/release" -j "$JOBS"
    ;;
  ci)
    cmake -S "$ROOT" -B "$ROOT/build/ci" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 $DEBUG_INFO" -DCMAKE_C_FLAGS_DEBUG="-O1 $DEBUG_INFO" \
      -DVESK_SANITIZE=ON -DVESK_WERROR=ON -DVESK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$ROOT/build/ci" -j "$JOBS"
    ;;
  bench)
    # The same optimised build as the release one, with the benchmarks, and with warnings as errors:
    # the optimiser's own warnings (array bounds, overlapping copies) show only here, so CI, which
    # builds it, keeps the release build warning-free.
    cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=ON -DVESK_WERROR=ON >/dev/null
    cmake --build "$ROOT/build/bench" -j "$JOBS"
    ;;
  tsan)
    # The threading tests under ThreadSanitizer: only their binaries are built.
    cmake -S "$ROOT" -B "$ROOT/build/tsan" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 $DEBUG_INFO" -DCMAKE_C_FLAGS_DEBUG="-O1 $DEBUG_INFO" \
      -DVESK_TSAN=ON -DVESK_WERROR=ON -DVESK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$ROOT/build/tsan" -j "$JOBS" --target vesk_ai_thread_tests vesk_terrain_thread_tests \
      vesk_ai_world_thread_tests vesk_client_thread_tests vesk_platform_tests
    ;;
  fuzz)
    # "scripts/build.sh fuzz configure" only configures: scripts/fuzz.sh then builds the targets
    # a batch at a time (build/fuzz/fuzz-targets.txt names them).
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build/fuzz" -G Ninja "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 $DEBUG_INFO" -DCMAKE_C_FLAGS_DEBUG="-O1 $DEBUG_INFO" \
      -DVESK_FUZZ=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF >/dev/null
    if [ "${2:-}" != configure ]; then
      cmake --build "$ROOT/build/fuzz" -j "$JOBS" --target fuzzers
    fi
    ;;
  *)
    echo "usage: $0 release|ci|bench|tsan|fuzz" >&2
    exit 2
    ;;
esac
