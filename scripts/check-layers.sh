#!/usr/bin/env bash
# Checks that the game's folders build on each other in their order: a file of one folder of
# src/Client or src/AI includes only headers of its own folder, of earlier folders and of the
# engine; the engine's folders include nothing of the game. Every folder must be named in
# src/README.md.
#
#   scripts/check-layers.sh [ROOT]
#
# The includes that reached upward when the folders were laid out are listed in
# scripts/layers-known.txt ("<file> <included header>"), each one to be taken away by an interface
# of the lower folder or by moving the code; an upward include that is not in the list fails the
# check with its file and line, and so does an entry of the list that no longer exists. Each
# folder's CMakeLists.txt opens with a comment line on what the folder holds.
set -euo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
KNOWN="$ROOT/scripts/layers-known.txt"

# The folders from the lowest to the highest.
ORDER=(
  Client/app Client/objects Client/characters Client/player
  AI/foundation AI/logic AI/manager AI/actors AI/npc AI/perception AI/navigation AI/tactics
  AI/tasks AI/tasks/routine AI/tasks/combat
  Client/hud
)

failed=0
report() {
  echo "check-layers: $*" >&2
  failed=1
}

rank_of() {
  local i
  for i in "${!ORDER[@]}"; do
    if [ "${ORDER[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

# Every folder under src/AI and src/Client holds code of one place of the order and is named in
# the README.
while IFS= read -r dir; do
  rel="${dir#"$ROOT"/src/}"
  case "$rel" in */tests | */tests/* | */data | */data/*) continue ;; esac
  if [ "$(rank_of "$rel")" -lt 0 ] && [ -n "$(find "$dir" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp')" ]; then
    report "src/$rel holds code but is not a folder of the order"
  fi
  if ! grep -q "\`$rel\`" "$ROOT/src/README.md" 2>/dev/null; then
    report "src/$rel is not named in src/README.md"
  fi
  if [ "$(rank_of "$rel")" -ge 0 ] && ! head -n 1 "$dir/CMakeLists.txt" 2>/dev/null | grep -q '^# .'; then
    report "src/$rel/CMakeLists.txt does not open with a line on what the folder holds"
  fi
done < <(find "$ROOT/src/AI" "$ROOT/src/Client" -mindepth 1 -type d | sort)

found=$(mktemp)
trap 'rm -f "$found"' EXIT

# Each include of a game header as "<file>:<line>:<header>", then the upward ones: the file's
# folder (the longest of ORDER it lies in; none for the engine, which ranks below all) against
# the header's.
(cd "$ROOT/src" && grep -rnE --include='*.h' --include='*.cpp' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(AI|Client)/' . || true) |
  sed -E 's|^\./([^:]+):([0-9]+):[^"]*"([^"]+)".*|\1:\2:\3|' |
  awk -F: -v order="${ORDER[*]}" '
    function folder(path,   i, best) {
      best = ""
      for (i = 1; i <= n; ++i)
        if (index(path, names[i] "/") == 1 && length(names[i]) > length(best)) best = names[i]
      return best
    }
    BEGIN { n = split(order, names, " "); for (i = 1; i <= n; ++i) rank[names[i]] = i }
    $1 ~ /\/tests\// || $1 ~ /^game\// { next }
    {
      me = folder($1)
      if (me == "" && ($1 ~ /^AI\// || $1 ~ /^Client\//)) next
      mine = me == "" ? 0 : rank[me]
      target = folder($3)
      if (target != "" && rank[target] > mine) print "src/" $1, $2, $3
    }' >"$found"

while read -r file line header; do
  if ! grep -qxF "$file $header" "$KNOWN" 2>/dev/null; then
    report "$file:$line includes $header, of a later folder than its own"
  fi
done <"$found"

if [ -f "$KNOWN" ]; then
  pairs=$(mktemp)
  trap 'rm -f "$found" "$pairs"' EXIT
  awk '{ print $1, $3 }' "$found" >"$pairs"
  while IFS= read -r entry; do
    [ -n "$entry" ] || continue
    case "$entry" in \#*) continue ;; esac
    if ! grep -qxF "$entry" "$pairs"; then
      report "\"$entry\" in scripts/layers-known.txt is gone: take it off the list"
    fi
  done <"$KNOWN"
fi

if [ $failed -ne 0 ]; then
  exit 1
fi
echo "check-layers: the folders build on each other in their order ($(grep -cv '^#' "$KNOWN" 2>/dev/null || true) upward includes still listed)"
