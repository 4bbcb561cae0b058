#!/usr/bin/env bash
# Installs what is needed, builds the release build, makes the demo data and starts the game.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release
cd "$ROOT/build/release"
exec ./src/game/game "$@"
